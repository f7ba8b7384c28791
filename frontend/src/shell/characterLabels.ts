// What the bars say about a character's model and coaching policy.

import type { Character } from "../stores/characters";

export function modelProviderOf(character: Character): string {
  return character.model?.provider ?? "cloud";
}

// An absent flag counts as allowed.
export function allowsProactiveCoaching(character: Character): boolean {
  return character.policy?.allowProactiveCoaching !== false;
}
