import { TabPlaceholder } from "./TabPlaceholder";

export function CoachingPanelPlaceholder() {
  return <TabPlaceholder tab="coaching" />;
}
