import { largeResultMinChars } from "../api/large_result";

// Result messages written in the back end's order of members.

export function set(rows: string[][] | null, extra: Record<string, unknown> = {}) {
  return {
    columns: rows ? ["a", "b"] : null,
    columnTypes: rows ? [{ databaseName: "TEXT" }, { databaseName: "" }] : null,
    data: rows?.map((row) => ({ row })) ?? null,
    rowsAffected: rows ? 0 : 3,
    success: false,
    errorMessage: "",
    errorPosition: 0,
    errorCode: 0,
    ...extra,
  };
}

export function message(sets: unknown[]): string {
  return JSON.stringify({
    messageType: "SCQueryResult",
    sourceMessageId: "",
    success: true,
    data: {
      sessionId: "s",
      queryId: "q",
      executionTime: 4,
      success: true,
      errorMessage: "",
      errorPosition: 0,
      errorCode: 0,
      resultSet: sets,
    },
    sessionId: "s",
    queryId: "q",
  });
}

/** Rows enough for a large message; cells hold texts that look like the message's own members. */
export function manyRows(count: number, tag: string): string[][] {
  const tricky = ['],"rowsAffected":1', '},{"row":["x"]}', '"data":[', "\u0000", "\u00e9\u2028z\\"];
  const pad = "-".repeat(1000);
  return Array.from({ length: count }, (_, i) => [`${tag}${i}${pad}`, tricky[i % tricky.length]!]);
}

export const bigCount = Math.ceil(largeResultMinChars / 1000);
