// The cloud group: tools whose work the maker's server does (web search,
// iRacing data). They never fail: when the server cannot answer, the model
// gets placeholder data marked `mock`, and only the log tells why.

import { log } from "../../lib/logger";
import type { AssistantTool, ToolArguments } from "../assistantTool";
import { cloudToolCall, type WebSearchReply } from "../cloudToolCall";
import { registerToolGroup } from "../toolGroup";
import { type ToolOutcome, succeed } from "../toolOutcome";

export const MAX_SEARCH_RESULTS = 10;
const DEFAULT_SEARCH_RESULTS = 5;

function placeholderResults(query: unknown) {
  return [
    {
      title: `Racing Guide for: ${query}`,
      url: "https://www.drivingcoach.example/how-to",
      snippet: "Comprehensive racing techniques and tips for improving your lap times...",
    },
    {
      title: "Track Tips and Racing Lines",
      url: "https://www.simracingschool.example/",
      snippet: "Learn the optimal racing line, braking points, and corner techniques...",
    },
  ];
}

async function webSearch(args: ToolArguments): Promise<ToolOutcome> {
  const requested = typeof args.numResults === "number" && args.numResults !== 0 ? args.numResults : DEFAULT_SEARCH_RESULTS;
  const numResults = Math.min(requested, MAX_SEARCH_RESULTS);
  const includeAnswer = args.includeAnswer ?? true;
  try {
    const reply = await cloudToolCall<WebSearchReply>("web_search", { query: args.query, numResults, includeAnswer });
    if (Array.isArray(reply?.results)) {
      return succeed({ query: args.query, answer: reply.answer, results: reply.results, resultCount: reply.results.length, source: reply.source });
    }
  } catch {
    // Answered below with the placeholder results.
  }
  log.ai.warn("Web search API not available, using mock data");
  return succeed({
    query: args.query,
    results: placeholderResults(args.query),
    resultCount: 2,
    mock: true,
    note: "Configure TAVILY_API_KEY for real-time web search",
  });
}

async function iracingData(args: ToolArguments): Promise<ToolOutcome> {
  try {
    const reply = await cloudToolCall<{ data?: unknown }>("iracing_data", { dataType: args.dataType, driverId: args.driverId });
    return succeed(reply?.data);
  } catch {
    log.ai.warn("iRacing data API not available, using mock data");
    return succeed({ dataType: args.dataType, message: "iRacing data integration coming soon", mock: true });
  }
}

export const cloudTools: AssistantTool[] = [
  {
    name: "web_search",
    description:
      "Search the web for any information. Returns a list of results with titles, URLs, and snippets. Use this FIRST when the user asks about news, track guides, setups, how-to articles, or any external knowledge. Chain with crawl_website to read full articles.",
    category: "research",
    location: "cloud",
    requiresAuth: true,
    rateLimit: 10,
    cacheable: true,
    cacheTTL: 300,
    parameters: {
      type: "object",
      properties: {
        query: { type: "string", description: "Search query. Be specific — include track names, car models, sim names, dates." },
        numResults: { type: "number", description: "Number of results to return (default: 5, max: 10)" },
        includeAnswer: { type: "boolean", description: "Include an AI-generated summary of results (default: true)" },
      },
      required: ["query"],
    },
    execute: webSearch,
  },
  {
    name: "iracing_data",
    description: "Query iRacing data service for driver stats, series info, or historical results. Requires iRacing account link.",
    category: "research",
    location: "cloud",
    requiresAuth: true,
    rateLimit: 20,
    parameters: {
      type: "object",
      properties: {
        dataType: {
          type: "string",
          enum: ["driver_stats", "series_info", "recent_results", "career_stats"],
          description: "Type of data to query",
        },
        driverId: { type: "string", description: "iRacing customer ID (optional, defaults to linked account)" },
      },
      required: ["dataType"],
    },
    execute: iracingData,
  },
];

export function registerCloudTools(): void {
  registerToolGroup(cloudTools, (count) => log.ai.debug("Registered cloud tools", { count }));
}
