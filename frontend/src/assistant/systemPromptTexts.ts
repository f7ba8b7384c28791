// The fixed texts of the system prompt, kept as plain files beside this one so
// that they read as the model reads them (line breaks, quotes and fences as
// they stand; each file's final line break, or its absence, is part of the text).

import agentSystemPrompt from "./prompts/agentSystemPrompt.txt?raw";
import characterPreamble from "./prompts/characterPreamble.txt?raw";
import dataAnalystRole from "./prompts/dataAnalystRole.txt?raw";
import raceCoachRole from "./prompts/raceCoachRole.txt?raw";
import raceEngineerRole from "./prompts/raceEngineerRole.txt?raw";
import shortSystemPrompt from "./prompts/shortSystemPrompt.txt?raw";

// The opening of every system prompt.
export const CHARACTER_PREAMBLE: string = characterPreamble;

// By character role; each text begins and ends with a line break.
export const ROLE_PROMPTS: Readonly<Record<string, string>> = {
  "race-engineer": raceEngineerRole,
  "race-coach": raceCoachRole,
  "data-analyst": dataAnalystRole,
};

// The built-in instructions for the maker's server, used while it has delivered none.
export const AGENT_SYSTEM_PROMPT: string = agentSystemPrompt;

// The instructions for the local model server and custom endpoints.
export const SHORT_SYSTEM_PROMPT: string = shortSystemPrompt;
