// The structured blocks an assistant reply may carry. The parser copies the
// model's fields into them unchanged, and a stored conversation brings them
// back from local storage, so the renderer reads every field defensively:
// the types below say what a well-formed block holds, not what is guaranteed.

export interface ChartPoint {
  label?: string | number;
  value: number;
  // A CSS colour.
  color?: string;
}

export interface RichButton {
  id: string;
  label: string;
  action: string;
  variant: "default" | "primary" | "secondary" | "destructive";
}

export type AlertVariant = "info" | "warning" | "error" | "success";

export interface TextBlock {
  id: string;
  type: "text";
  content: string;
  format: "markdown";
}

export interface ChartBlock {
  id: string;
  type: "chart";
  // "bar", "line", "pie" and "area" are drawn.
  chartType: string;
  title?: string;
  data: ChartPoint[];
}

export interface LapTimeBlock {
  id: string;
  type: "lapTime";
  // Seconds.
  time: number;
  lapNumber?: number;
  delta?: number;
  deltaType?: string;
  sectors?: number[];
  sectorDeltas?: number[];
  isPersonalBest?: boolean;
  isSessionBest?: boolean;
}

export interface DriverCardBlock {
  id: string;
  type: "driverCard";
  name: string;
  carNumber?: string | number;
  position?: number;
  gap?: string;
  iRating?: number;
  safetyRating?: string;
  // Its first letter is the licence class.
  licenseClass?: string;
  team?: string;
  avatar?: string;
}

export interface AlertBlock {
  id: string;
  type: "alert";
  variant: AlertVariant;
  title?: string;
  message: string;
  dismissible?: boolean;
}

export interface TableBlock {
  id: string;
  type: "table";
  headers: (string | number)[];
  rows: (string | number)[][];
  caption?: string;
}

export interface ButtonsBlock {
  id: string;
  type: "buttons";
  buttons: RichButton[];
  layout: string;
}

export type RichBlock = TextBlock | ChartBlock | LapTimeBlock | DriverCardBlock | AlertBlock | TableBlock | ButtonsBlock;

export interface RichParseResult {
  // The reply with the recognised blocks taken out.
  content: string;
  richContent: RichBlock[];
  hasRichContent: boolean;
}
