// The voices and models the custom-character editor offers: the maker's
// server's catalogue when it answers one, else the defaults.

import { serverBaseUrl } from "../config/baseUrls";
import { fetch } from "../platform/httpPlugin";
import type { CharacterVoice } from "../stores/characters";
import { charactersRequestHeaders } from "./characterSync";
import { charactersPath, type CloudCharacterList } from "./cloudCharacters";

export interface VoiceOption {
  value: string;
  label: string;
  provider: CharacterVoice["provider"];
}

export interface ModelOption {
  value: string;
  label: string;
}

export interface ModelGroups {
  cloud: ModelOption[];
  ollama: ModelOption[];
}

export interface Catalogue {
  voices: VoiceOption[];
  models: ModelGroups;
}

export function defaultCatalogue(): Catalogue {
  return {
    voices: [
      { value: "nova", label: "Nova", provider: "openai" },
      { value: "alloy", label: "Alloy", provider: "openai" },
      { value: "shimmer", label: "Shimmer", provider: "openai" },
    ],
    models: {
      cloud: [
        { value: "gpt-5-mini", label: "GPT-5 Mini" },
        { value: "gpt-5-nano", label: "GPT-5 Nano" },
      ],
      ollama: [],
    },
  };
}

// The server's lists over the current ones; what it leaves out stays.
export function catalogueFrom(data: CloudCharacterList, current: Catalogue): Catalogue {
  const defaults = defaultCatalogue();
  let { voices, models } = current;
  if (Array.isArray(data.voiceCatalog) && data.voiceCatalog.length > 0)
    voices = data.voiceCatalog.map((entry) => ({
      value: entry.voiceId ?? "",
      label: entry.label ?? entry.voiceId ?? "",
      provider: entry.provider === "elevenlabs" ? "elevenlabs" : "openai",
    }));
  if (Array.isArray(data.modelCatalog) && data.modelCatalog.length > 0) {
    const group = (provider: keyof ModelGroups) =>
      data.modelCatalog!.filter((entry) => entry.provider === provider).map((entry) => ({ value: entry.modelId ?? "", label: entry.label ?? entry.modelId ?? "" }));
    const cloud = group("cloud");
    const ollama = group("ollama");
    models = { cloud: cloud.length ? cloud : defaults.models.cloud, ollama: ollama.length ? ollama : defaults.models.ollama };
  }
  return { voices, models };
}

// The catalogue after asking the server: the current one when it answers
// with a failure status, the defaults when it cannot be asked or read.
export async function fetchCatalogue(token: string, current: Catalogue): Promise<Catalogue> {
  try {
    const answer = await fetch(`${serverBaseUrl}${charactersPath}`, { method: "GET", headers: charactersRequestHeaders(token) });
    if (!answer.ok) return current;
    return catalogueFrom(await answer.json<CloudCharacterList>(), current);
  } catch {
    return defaultCatalogue();
  }
}
