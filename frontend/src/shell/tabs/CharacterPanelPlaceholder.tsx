import { TabPlaceholder } from "./TabPlaceholder";

export function CharacterPanelPlaceholder() {
  return <TabPlaceholder tab="character" />;
}
