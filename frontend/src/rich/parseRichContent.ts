// Takes the structured blocks the model wrote out of a reply. Two wrappers:
//
//   ```rich:kind            the kind's line must end there; the body runs to
//   {"json": "object"}      the next three backticks
//   ```
//
//   [rich:kind]{"flat": "object"}   the first closing brace ends the body
//
// Fenced blocks are taken first, then inline ones, each left to right, with one
// id counter for the call that advances for every body that reads as JSON,
// whether or not a block is built from it. A wrapper that yields no block stays
// in the text as the model wrote it, so the reader still sees it. Never throws.

import type { AlertVariant, RichBlock, RichButton, RichParseResult } from "./richBlocks";

const fencedBlock = /```rich:(\w+)\s*\n([\s\S]*?)```/g;
const inlineBlock = /\[rich:(\w+)\]\{([^}]+)\}/g;

type Fields = Record<string, unknown>;
type Builder = (id: string, fields: Fields) => RichBlock | null;

const alertVariants: readonly AlertVariant[] = ["info", "warning", "error", "success"];
const buttonVariants: readonly RichButton["variant"][] = ["default", "primary", "secondary", "destructive"];

function knownVariant(value: unknown): AlertVariant | undefined {
  return alertVariants.find((variant) => variant === value);
}

function alertOf(id: string, fields: Fields, variant: AlertVariant): RichBlock {
  return {
    id,
    type: "alert",
    variant,
    title: fields.title as string | undefined,
    message: (fields.message ?? fields.content ?? "") as string,
    dismissible: fields.dismissable as boolean | undefined,
  };
}

// A model writes an alert's kind as "type" or as "variant" (the prompt's example): both are read.
const alert: Builder = (id, fields) => alertOf(id, fields, knownVariant(fields.type) ?? knownVariant(fields.variant) ?? "info");
const alertOfKind = (variant: AlertVariant): Builder => (id, fields) => alertOf(id, fields, variant);

const chart: Builder = (id, fields) =>
  Array.isArray(fields.data)
    ? {
        id,
        type: "chart",
        chartType: (fields.chartType ?? fields.type ?? "line") as string,
        title: fields.title as string | undefined,
        data: fields.data,
      }
    : null;

const lapTime: Builder = (id, fields) =>
  typeof fields.time === "number"
    ? {
        id,
        type: "lapTime",
        time: fields.time,
        lapNumber: fields.lapNumber as number | undefined,
        delta: fields.delta as number | undefined,
        deltaType: fields.deltaType as string | undefined,
        sectors: fields.sectors as number[] | undefined,
        sectorDeltas: fields.sectorDeltas as number[] | undefined,
        isPersonalBest: fields.isPersonalBest as boolean | undefined,
        isSessionBest: fields.isSessionBest as boolean | undefined,
      }
    : null;

const driverCard: Builder = (id, fields) =>
  typeof fields.name === "string" && fields.name !== ""
    ? {
        id,
        type: "driverCard",
        name: fields.name,
        carNumber: fields.carNumber as string | number | undefined,
        position: fields.position as number | undefined,
        gap: fields.gap as string | undefined,
        iRating: fields.iRating as number | undefined,
        safetyRating: fields.safetyRating as string | undefined,
        licenseClass: fields.licenseClass as string | undefined,
        team: fields.team as string | undefined,
        avatar: fields.avatar as string | undefined,
      }
    : null;

const table: Builder = (id, fields) =>
  fields.headers != null && fields.rows != null
    ? {
        id,
        type: "table",
        headers: fields.headers as (string | number)[],
        rows: fields.rows as (string | number)[][],
        caption: fields.caption as string | undefined,
      }
    : null;

function buttonOf(element: unknown, index: number): RichButton {
  const fields = (isObject(element) ? element : {}) as Fields;
  return {
    id: (fields.id ?? `btn-${index}`) as string,
    label: fields.label as string,
    action: fields.action as string,
    variant: buttonVariants.find((variant) => variant === fields.variant) ?? "default",
  };
}

const buttons: Builder = (id, fields) =>
  Array.isArray(fields.buttons)
    ? { id, type: "buttons", buttons: fields.buttons.map(buttonOf), layout: (fields.layout ?? "horizontal") as string }
    : null;

// Kinds are case-sensitive; a Map, so that a kind such as "constructor" is just unknown.
const builders = new Map<string, Builder>([
  ["chart", chart],
  ["laptime", lapTime],
  ["lap", lapTime],
  ["driver", driverCard],
  ["drivercard", driverCard],
  ["alert", alert],
  ["warning", alertOfKind("warning")],
  ["info", alertOfKind("info")],
  ["error", alertOfKind("error")],
  ["table", table],
  ["buttons", buttons],
  ["actions", buttons],
]);

function isObject(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readObject(body: string): Fields {
  const value: unknown = JSON.parse(body);
  if (!isObject(value)) throw new SyntaxError("expected a JSON object");
  return value;
}

export function parseRichContent(text: string): RichParseResult {
  const blocks: RichBlock[] = [];
  let counter = 0;

  const take = (prefix: string, failure: string, bodyOf: (body: string) => string) => (match: string, kind: string, body: string) => {
    let fields: Fields;
    try {
      fields = readObject(bodyOf(body));
    } catch (error) {
      console.warn(failure, kind, error);
      return match;
    }
    const id = `${prefix}${counter++}`;
    const builder = builders.get(kind);
    if (!builder) {
      console.warn("[RichParser] Unknown block type:", kind);
      return match;
    }
    const block = builder(id, fields);
    if (!block) return match;
    blocks.push(block);
    return "";
  };

  let content = text
    .replace(fencedBlock, take("block-", "[RichParser] Failed to parse rich block:", (body) => body.trim()))
    .replace(inlineBlock, take("inline-", "[RichParser] Failed to parse inline rich:", (body) => `{${body}}`));
  content = content.replace(/\n{3,}/g, "\n\n").trim();

  const richContent: RichBlock[] =
    content !== "" && blocks.length > 0 ? [{ id: "text-main", type: "text", content, format: "markdown" }, ...blocks] : blocks;
  return { content, richContent, hasRichContent: richContent.length > 0 };
}
