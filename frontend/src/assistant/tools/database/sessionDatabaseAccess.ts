// How the session database tools meet a database that cannot be opened or
// holds nothing yet: not as an error, but as an answer telling the model to
// have the driver start a session.

import { sessionDatabase } from "../../../live/sessionDatabase";
import type { SchemaTableInfo } from "../../../live/sessionDatabaseRecords";
import { errorMessage, fail, type ToolOutcome, succeed } from "../../toolOutcome";

// Opens the database when it is not open yet; false when that fails. Never throws.
export async function ensureSessionDatabase(): Promise<boolean> {
  if (sessionDatabase.isInitialized()) return true;
  try {
    await sessionDatabase.initialize();
    return true;
  } catch {
    return false;
  }
}

export function noLocalDataResult(hint: string): ToolOutcome {
  return succeed({
    available: false,
    message: `No local racing data available yet. ${hint} Start a sim session to begin recording data.`,
  });
}

// A missing table, a missing record or an SQLite failure means no data yet.
export function databaseToolFailure(error: unknown, hint: string): ToolOutcome {
  const message = errorMessage(error);
  if (["no such table", "not found", "SQLITE"].some((marker) => message.includes(marker))) return noLocalDataResult(hint);
  return fail(message);
}

// The schema as the model reads it: tables with "name: description" columns.
export function schemaForModel(tables: readonly SchemaTableInfo[]) {
  return tables.map((table) => ({
    table: table.tableName,
    description: table.description,
    columns: table.columns.map((column) => `${column.name}: ${column.description}`),
  }));
}
