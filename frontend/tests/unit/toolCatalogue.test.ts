// @vitest-environment jsdom
// The catalogue as the model is offered it: every group's tools in their
// fixed order, each with an object schema whose required arguments it declares.
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../support/fakeBridge";

describe("the tool catalogue", () => {
  it("registers the groups' tools in the order of the group table", async () => {
    installFakeBridge(window, { commands: { session_db_init: { value: null } } });
    for (const level of ["log", "debug", "info"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
    vi.resetModules();
    const [{ initializeAI }, { toolRegistry }] = await Promise.all([
      import("../../src/assistant/initializeAI"),
      import("../../src/assistant/toolRegistry"),
    ]);
    initializeAI();
    const names = toolRegistry.getOpenAIToolDefinitions().map((definition) => definition.function.name);
    const groups = [
      ["web_search", "iracing_data"],
      ["get_live_telemetry", "get_live_session", "get_live_standings", "get_driver_nearby", "get_sim_status", "calculate_fuel_strategy", "get_fuel_info", "get_lap_comparison"],
      ["get_live_context", "check_local_data_and_telemetry", "query_database", "get_schema"],
      ["get_recent_sessions", "get_best_laps", "search_driver_history", "has_raced_with_driver", "get_driver_incidents", "get_database_schema"],
      ["search_iracing_member", "get_iracing_profile", "get_iracing_recent_races", "get_iracing_track_records", "get_iracing_career_stats", "compare_drivers_at_track"],
      ["research_driver", "analyze_driver", "get_race_situation_analysis", "lookup_driver_car"],
      ["get_user_profile"],
      ["run_code", "fetch_webpage"],
      ["get_saved_laps", "read_lap_telemetry", "compare_laps", "get_telemetry_at_section"],
    ];
    // The other groups' tools stand between these; these keep their order.
    expect(names.filter((name) => groups.flat().includes(name))).toEqual(groups.flat());

    for (const { function: tool } of toolRegistry.getOpenAIToolDefinitions()) {
      expect(tool.parameters.type, tool.name).toBe("object");
      for (const required of tool.parameters.required ?? []) expect(Object.keys(tool.parameters.properties), tool.name).toContain(required);
    }
    vi.restoreAllMocks();
  });

  it("reaches the tests only while automation drives the page", async () => {
    installFakeBridge(window, { commands: {} });
    vi.resetModules();
    const { exposeToolsToAutomation } = await import("../../src/assistant/automationToolHook");
    const { toolRegistry } = await import("../../src/assistant/toolRegistry");
    const { simBridgeTools } = await import("../../src/assistant/tools/simBridgeTools");
    vi.spyOn(console, "debug").mockImplementation(() => undefined);
    for (const tool of simBridgeTools) toolRegistry.register(tool);
    exposeToolsToAutomation();
    expect(window.__kerbwiseTools).toBeUndefined();

    Object.defineProperty(navigator, "webdriver", { value: true, configurable: true });
    exposeToolsToAutomation();
    expect(await window.__kerbwiseTools!.execute("get_sim_status", {})).toMatchObject({ success: true, data: { note: "sim-bridge plugin not available" } });
    expect(await window.__kerbwiseTools!.execute("no_such_tool", {})).toEqual({ success: false, error: "Unknown tool: no_such_tool" });
    Reflect.deleteProperty(navigator, "webdriver");
    vi.restoreAllMocks();
  });
});
