import { TabPlaceholder } from "./TabPlaceholder";

export function LivePanelPlaceholder() {
  return <TabPlaceholder tab="live" />;
}
