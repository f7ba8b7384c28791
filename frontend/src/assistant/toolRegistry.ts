// The page's one catalogue of assistant tools. The tool groups register into
// it once at start-up; the agent executor takes from it the definitions it
// offers the model, looks up each tool the model calls and counts the calls.
// Every list it answers follows registration order, which is the order of the
// definitions sent to the model.

import { log } from "../lib/logger";
import { type AssistantTool, INDEXED_TOOL_CATEGORIES, type IndexedToolCategory } from "./assistantTool";

export interface ToolStats {
  callCount: number;
  successCount: number;
  errorCount: number;
  totalExecutionTime: number;
  lastUsed?: number;
}

export interface RegisteredTool extends AssistantTool {
  enabled: boolean;
  registeredAt: number;
  stats: ToolStats;
}

export interface RegisterOptions {
  override?: boolean;
  enabled?: boolean;
}

export interface ToolDefinition {
  type: "function";
  function: { name: string; description: string; parameters: AssistantTool["parameters"] };
}

export interface RegistryStats {
  totalTools: number;
  enabledTools: number;
  byCategory: Record<IndexedToolCategory, number>;
  totalCalls: number;
  totalErrors: number;
}

function emptyCategoryIndex(): Map<string, Set<string>> {
  return new Map(INDEXED_TOOL_CATEGORIES.map((category) => [category, new Set<string>()]));
}

export class ToolRegistry {
  private readonly tools = new Map<string, RegisteredTool>();
  private readonly categoryIndex = emptyCategoryIndex();

  register(tool: AssistantTool, { override = false, enabled = true }: RegisterOptions = {}): boolean {
    const existing = this.tools.get(tool.name);
    if (existing && !override) {
      log.ai.warn("Tool already registered", { name: tool.name });
      return false;
    }
    // Map.set on an existing key keeps the key's place in the order.
    if (existing) this.categoryIndex.get(existing.category)?.delete(existing.name);
    this.tools.set(tool.name, {
      ...tool,
      enabled,
      registeredAt: Date.now(),
      stats: { callCount: 0, successCount: 0, errorCount: 0, totalExecutionTime: 0 },
    });
    this.categoryIndex.get(tool.category)?.add(tool.name);
    console.debug(`Registered tool: ${tool.name} (${tool.category})`);
    return true;
  }

  unregister(name: string): boolean {
    const entry = this.tools.get(name);
    if (!entry) return false;
    this.categoryIndex.get(entry.category)?.delete(name);
    this.tools.delete(name);
    console.debug(`Unregistered tool: ${name}`);
    return true;
  }

  get(name: string): RegisteredTool | undefined {
    return this.tools.get(name);
  }

  has(name: string): boolean {
    return this.tools.has(name);
  }

  getAll(): RegisteredTool[] {
    return Array.from(this.tools.values());
  }

  getEnabled(): RegisteredTool[] {
    return this.getAll().filter((entry) => entry.enabled);
  }

  getByCategory(category: string): RegisteredTool[] {
    const names = this.categoryIndex.get(category);
    return names ? this.getAll().filter((entry) => names.has(entry.name)) : [];
  }

  enable(name: string): boolean {
    return this.setEnabled(name, true);
  }

  disable(name: string): boolean {
    return this.setEnabled(name, false);
  }

  updateStats(name: string, success: boolean, durationMs: number): void {
    const stats = this.tools.get(name)?.stats;
    if (!stats) return;
    stats.callCount += 1;
    stats.totalExecutionTime += durationMs;
    stats.lastUsed = Date.now();
    if (success) stats.successCount += 1;
    else stats.errorCount += 1;
  }

  getOpenAIToolDefinitions(): ToolDefinition[] {
    return this.getEnabled().map(({ name, description, parameters }) => ({
      type: "function",
      function: { name, description, parameters },
    }));
  }

  get count(): number {
    return this.tools.size;
  }

  clear(): void {
    this.tools.clear();
    for (const names of this.categoryIndex.values()) names.clear();
  }

  getStats(): RegistryStats {
    const all = this.getAll();
    const byCategory = Object.fromEntries(
      INDEXED_TOOL_CATEGORIES.map((category) => [category, this.categoryIndex.get(category)!.size]),
    ) as Record<IndexedToolCategory, number>;
    return {
      totalTools: all.length,
      enabledTools: all.filter((entry) => entry.enabled).length,
      byCategory,
      totalCalls: all.reduce((sum, entry) => sum + entry.stats.callCount, 0),
      totalErrors: all.reduce((sum, entry) => sum + entry.stats.errorCount, 0),
    };
  }

  private setEnabled(name: string, enabled: boolean): boolean {
    const entry = this.tools.get(name);
    if (!entry) return false;
    entry.enabled = enabled;
    return true;
  }
}

// The page's one registry.
export const toolRegistry = new ToolRegistry();
