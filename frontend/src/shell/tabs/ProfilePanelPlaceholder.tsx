import { TabPlaceholder } from "./TabPlaceholder";

export function ProfilePanelPlaceholder() {
  return <TabPlaceholder tab="profile" />;
}
