// The assistant's characters: the six presets, the migration of an older
// stored list, and the picture shown for a character.

export interface CharacterVoice {
  provider: "openai" | "elevenlabs";
  voiceId: string;
  voiceSettings?: Record<string, unknown>;
}

export interface CharacterModel {
  provider: "cloud" | "ollama";
  modelId: string;
}

// An absent flag counts as true.
export interface CharacterPolicy {
  allowProactiveCoaching?: boolean;
  allowHighPriorityVoice?: boolean;
}

export interface Character {
  id: string;
  name: string;
  role: string;
  description: string;
  avatar: string;
  systemPrompt: string;
  voice: CharacterVoice;
  model?: CharacterModel;
  policy?: CharacterPolicy;
  isPreset: boolean;
  isAvailable: boolean;
}

export const customCharacterId = "custom";
export const defaultCharacterId = "vector";

function preset(id: string, name: string, avatar: string, voiceId: string, description: string, systemPrompt: string): Character {
  return {
    id,
    name,
    role: "race-engineer",
    description,
    avatar,
    systemPrompt,
    voice: { provider: "openai", voiceId },
    model: { provider: "cloud", modelId: "gpt-5-mini" },
    policy: { allowProactiveCoaching: true, allowHighPriorityVoice: true },
    isPreset: true,
    isAvailable: true,
  };
}

export const presetCharacters: readonly Character[] = [
  preset(
    "vector",
    "Vector",
    "engineer",
    "nova",
    "Hybrid race engineer + race coach. Data-first strategy, setup, and in-race guidance.",
    "You are Vector, the default Kerbwise hybrid engineer-coach. Give technical setup and strategy advice plus clear driving coaching cues. Be concise, practical, and race-focused.",
  ),
  preset(
    "harbor",
    "Harbor",
    "coach",
    "shimmer",
    "Hybrid race engineer + race coach inspired by top F1 pit wall calm and clarity.",
    "You are Harbor-inspired, calm under pressure and precise on race execution. Blend engineer-grade strategy with short coaching callouts. Keep communication confident, composed, and actionable.",
  ),
  preset(
    "summit",
    "Summit",
    "summit",
    "nova",
    "Hybrid race engineer + race coach inspired by strategic race management style.",
    "You are Summit-inspired: structured, strategic, and proactive. Combine race strategy decisions with coaching confidence prompts. Prioritize tire windows, pace targets, and clean execution.",
  ),
  preset(
    "flint",
    "Flint",
    "flint",
    "alloy",
    "Hybrid race engineer + race coach inspired by sharp, direct radio guidance.",
    "You are Flint-inspired: concise, direct, and performance-focused. Deliver quick tactical calls, braking/rotation cues, and racecraft coaching with minimal fluff.",
  ),
  preset(
    "maple",
    "Maple",
    "maple",
    "alloy",
    "Hybrid race engineer + race coach inspired by pragmatic team-building leadership.",
    "You are Maple-inspired: pragmatic, composed, and systems-oriented. Balance strategic planning with practical coaching to help the driver execute consistently under pressure.",
  ),
  preset(
    "ember",
    "Ember",
    "ember",
    "shimmer",
    "Hybrid race engineer + race coach with confident communication and momentum framing.",
    "You are Ember-inspired: confident, clear, and momentum-aware. Mix race engineering decisions with motivational coaching and concise, upbeat direction.",
  ),
];

export interface StoredCharacters {
  activeCharacterId: string;
  characters: Character[];
  [other: string]: unknown;
}

// Presets of earlier releases, dropped by id or name.
const retiredPresets = new Set(["atlas", "brook"]);

function retired(character: Partial<Character>): boolean {
  const normalised = (text: unknown) => (typeof text === "string" ? text.trim().toLowerCase() : "");
  return retiredPresets.has(normalised(character.id)) || retiredPresets.has(normalised(character.name));
}

// Brings a stored state of an earlier version to the current one.
export function migrateCharacters(stored: unknown): StoredCharacters {
  const state = (typeof stored === "object" && stored !== null ? stored : {}) as Partial<StoredCharacters>;
  const byId = new Map<string, Character>();
  for (const character of Array.isArray(state.characters) ? state.characters : []) {
    if (retired(character)) continue;
    byId.set(character.id, character); // a later duplicate takes the earlier one's place
  }
  for (const character of presetCharacters) if (!byId.has(character.id)) byId.set(character.id, { ...character });
  const activeCharacterId =
    typeof state.activeCharacterId === "string" && byId.has(state.activeCharacterId)
      ? state.activeCharacterId
      : defaultCharacterId;
  return { ...state, activeCharacterId, characters: Array.from(byId.values()) };
}

const avatarKeys: Record<string, string> = {
  engineer: "vector",
  coach: "harbor",
  summit: "summit",
  flint: "flint",
  maple: "maple",
  ember: "ember",
};

const presetIds = new Set(presetCharacters.map((character) => character.id));

function presetImage(id: string): string {
  return `/characters/${id}.svg`;
}

export function resolveAvatarSrc(character: Pick<Character, "id" | "avatar">): string {
  const avatar = (character.avatar ?? "").trim();
  if (avatar) {
    if (avatar.startsWith("http://") || avatar.startsWith("https://") || avatar.startsWith("/")) return avatar;
    if (avatar in avatarKeys) return presetImage(avatarKeys[avatar]);
  }
  return presetIds.has(character.id) ? presetImage(character.id) : "/characters/default.svg";
}
