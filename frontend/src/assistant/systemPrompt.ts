// The system message that opens every chat turn: the active character's part
// (preamble, role, personality, name), the instructions for the turn's
// provider, and the language line when the driver prefers a language other
// than English. Composed afresh for every turn.

import { useCharacterStore } from "../stores/characterStore";
import { AGENT_SYSTEM_PROMPT, CHARACTER_PREAMBLE, ROLE_PROMPTS, SHORT_SYSTEM_PROMPT } from "./systemPromptTexts";

// "race-engineer" reads "RACE ENGINEER"; only the first hyphen becomes a space.
function roleHeading(role: string): string {
  return role.replace("-", " ").toUpperCase();
}

export function buildCharacterPrompt(characterId: string): string {
  const character = useCharacterStore.getState().characters.find((candidate) => candidate.id === characterId);
  if (!character) return CHARACTER_PREAMBLE;
  const { name, role, systemPrompt } = character;
  return (
    `${CHARACTER_PREAMBLE}\n\n` +
    `## Your Role: ${roleHeading(role)}\n${ROLE_PROMPTS[role] ?? ""}\n\n` +
    `## Your Personality\n${systemPrompt}\n\n` +
    `Your name is ${name}. You ALWAYS identify as ${name} — never as ChatGPT, GPT, AI assistant, or any other name. ` +
    "Stay fully in character in every response including tone, personality, and speech patterns.\n"
  );
}

export function languageLine(language: string): string {
  return `IMPORTANT: Always respond in ${language}. The user prefers communication in this language.`;
}

// The server's instructions serve only the maker's server, and only when it delivered some.
export function buildSystemPrompt(preferredLanguage: string | undefined, serverPrompt: string | null, isCloud: boolean): string {
  const instructions = isCloud ? (serverPrompt ? serverPrompt : AGENT_SYSTEM_PROMPT) : SHORT_SYSTEM_PROMPT;
  const text = `${buildCharacterPrompt(useCharacterStore.getState().activeCharacterId)}\n\n${instructions}`;
  const language = preferredLanguage ?? "en";
  return language === "auto" || language === "en" ? text : `${text}\n\n${languageLine(language)}`;
}
