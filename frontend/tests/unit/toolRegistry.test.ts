// The tool registry's catalogue and counters, and the order in which the
// assistant module's start registers the thirteen groups.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AssistantTool, ToolCategory } from "../../src/assistant/assistantTool";
import { ToolRegistry } from "../../src/assistant/toolRegistry";

afterEach(() => vi.restoreAllMocks());

function consoleLines() {
  const lines: string[] = [];
  for (const level of ["debug", "info", "warn"] as const)
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => lines.push(values.join(" ").replace(/^\d\d:\d\d:\d\d\.\d{3} /, "")));
  return lines;
}

function tool(name: string, category: ToolCategory = "telemetry", description = `${name} tool`): AssistantTool {
  return {
    name,
    description,
    category,
    location: "local",
    parameters: { type: "object", properties: { lap: { type: "number", description: "Lap number" } }, required: ["lap"] },
    requiresAuth: true,
    cacheTTL: 60,
    execute: async () => ({ success: true }),
  };
}

describe("tool registry", () => {
  it("refuses a second registration of a name, and replaces it in place with override", () => {
    const lines = consoleLines();
    const registry = new ToolRegistry();
    expect(registry.register(tool("first"))).toBe(true);
    expect(registry.register(tool("second", "research"))).toBe(true);
    expect(registry.register(tool("first", "utility", "other"))).toBe(false);
    expect(registry.get("first")!.description).toBe("first tool");
    expect(registry.register(tool("first", "utility", "replaced"), { override: true })).toBe(true);
    expect(registry.getAll().map((entry) => [entry.name, entry.description])).toEqual([
      ["first", "replaced"],
      ["second", "second tool"],
    ]);
    expect(registry.getByCategory("telemetry")).toEqual([]);
    expect(registry.getByCategory("utility").map((entry) => entry.name)).toEqual(["first"]);
    expect(lines).toEqual([
      "Registered tool: first (telemetry)",
      "Registered tool: second (research)",
      'WARN  [ai] Tool already registered {"name":"first"}',
      "Registered tool: first (utility)",
    ]);
  });

  it("offers a sim-bridge tool to the model but indexes it in no category", () => {
    consoleLines();
    const registry = new ToolRegistry();
    registry.register(tool("get_track_map", "sim-bridge"));
    registry.register(tool("get_live_session", "telemetry"));
    expect(registry.has("get_track_map")).toBe(true);
    expect(registry.getByCategory("sim-bridge")).toEqual([]);
    expect(registry.getOpenAIToolDefinitions().map((definition) => definition.function.name)).toEqual(["get_track_map", "get_live_session"]);
    expect(registry.getStats()).toEqual({
      totalTools: 2,
      enabledTools: 2,
      byCategory: { telemetry: 1, historical: 0, research: 0, utility: 0 },
      totalCalls: 0,
      totalErrors: 0,
    });
  });

  it("sends only name, description and parameters of the enabled tools, none when all are disabled", () => {
    consoleLines();
    const registry = new ToolRegistry();
    registry.register(tool("a"));
    registry.register(tool("b"), { enabled: false });
    expect(registry.getOpenAIToolDefinitions()).toEqual([
      {
        type: "function",
        function: {
          name: "a",
          description: "a tool",
          parameters: { type: "object", properties: { lap: { type: "number", description: "Lap number" } }, required: ["lap"] },
        },
      },
    ]);
    registry.disable("a");
    expect(registry.getOpenAIToolDefinitions()).toEqual([]);
    expect(registry.enable("b")).toBe(true);
    expect(registry.enable("absent")).toBe(false);
    expect(registry.getEnabled().map((entry) => entry.name)).toEqual(["b"]);
  });

  it("counts calls per tool and in all, ignoring names it does not hold", () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 5000 });
    const lines = consoleLines();
    const registry = new ToolRegistry();
    registry.register(tool("a"));
    registry.register(tool("b", "historical"));
    registry.updateStats("a", true, 12);
    vi.setSystemTime(6000);
    registry.updateStats("a", false, 30);
    registry.updateStats("absent", true, 1);
    expect(registry.get("a")!.stats).toEqual({ callCount: 2, successCount: 1, errorCount: 1, totalExecutionTime: 42, lastUsed: 6000 });
    expect(registry.get("b")!.stats).toEqual({ callCount: 0, successCount: 0, errorCount: 0, totalExecutionTime: 0 });
    expect(registry.getStats()).toMatchObject({ totalCalls: 2, totalErrors: 1 });
    expect(registry.unregister("b")).toBe(true);
    expect(registry.unregister("b")).toBe(false);
    expect(registry.getStats().byCategory.historical).toBe(0);
    expect(lines.at(-1)).toBe("Unregistered tool: b");
    registry.clear();
    expect(registry.count).toBe(0);
    expect(registry.getStats().byCategory).toEqual({ telemetry: 0, historical: 0, research: 0, utility: 0 });
    vi.useRealTimers();
  });
});
