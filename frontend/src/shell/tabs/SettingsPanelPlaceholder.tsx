import { TabPlaceholder } from "./TabPlaceholder";

export function SettingsPanelPlaceholder() {
  return <TabPlaceholder tab="settings" />;
}
