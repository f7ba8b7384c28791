// Where outside lap-analysis services would plug in: providers register by
// id and are asked one after another; a failing provider is logged and left
// out. No provider is registered anywhere in the application, so the
// assistant's insight tool always finds none; this is an extension point.

import { log } from "../lib/logger";

export interface LapInsight {
  summary: string;
  corners: unknown;
  setupTips: unknown;
}

export interface Benchmark {
  bestTime: number | null;
  competitiveTime: number | null;
  source: string;
  cornerTargets: unknown;
}

export interface ExternalInsightProvider {
  id: string;
  name: string;
  isAvailable(): boolean;
  getLapInsight?(track: string, car: string, lapTime: number): Promise<LapInsight | null | undefined>;
  getBenchmark?(track: string, car: string): Promise<Benchmark | null | undefined>;
}

export interface ProviderStatus {
  id: string;
  name: string;
  available: boolean;
}

export class ExternalInsightRegistry {
  private readonly providers = new Map<string, ExternalInsightProvider>();

  register(provider: ExternalInsightProvider): void {
    this.providers.set(provider.id, provider);
    log.coaching.info(`External insight provider registered: ${provider.name}`);
  }

  unregister(id: string): void {
    this.providers.delete(id);
  }

  getAvailable(): ExternalInsightProvider[] {
    return [...this.providers.values()].filter((provider) => provider.isAvailable());
  }

  getStatus(): ProviderStatus[] {
    return [...this.providers.values()].map((provider) => ({ id: provider.id, name: provider.name, available: provider.isAvailable() }));
  }

  getLapInsights(track: string, car: string, lapTime: number): Promise<{ provider: string; insight: LapInsight }[]> {
    return this.ask(
      (provider) => provider.getLapInsight?.bind(provider),
      (ask) => ask(track, car, lapTime),
      "External insight error from",
      (provider, insight) => ({ provider, insight }),
    );
  }

  getBenchmarks(track: string, car: string): Promise<{ provider: string; benchmark: Benchmark }[]> {
    return this.ask(
      (provider) => provider.getBenchmark?.bind(provider),
      (ask) => ask(track, car),
      "Benchmark error from",
      (provider, benchmark) => ({ provider, benchmark }),
    );
  }

  // The available providers that offer the question, one after another.
  private async ask<Q extends (...args: never[]) => Promise<A | null | undefined>, A, R>(
    questionOf: (provider: ExternalInsightProvider) => Q | undefined,
    put: (question: Q) => Promise<A | null | undefined>,
    failure: string,
    entry: (provider: string, answer: A) => R,
  ): Promise<R[]> {
    const results: R[] = [];
    for (const provider of this.getAvailable()) {
      const question = questionOf(provider);
      if (!question) continue;
      try {
        const answer = await put(question);
        if (answer) results.push(entry(provider.name, answer));
      } catch (error) {
        log.coaching.error(`${failure} ${provider.name}`, error);
      }
    }
    return results;
  }
}

// The page's one registry, empty.
export const externalInsightRegistry = new ExternalInsightRegistry();
