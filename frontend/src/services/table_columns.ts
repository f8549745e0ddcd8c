import type { TableDataMessage } from "../api/protocol";
import { log } from "../utils/log";
import { getApi } from "./api_instance";
import { onPush } from "./push_router";

// Column names of tables whose server information does not carry them, fetched once per session
// and table for completion: an empty page of the table ("CSGetTableDataMsg" with limit 0, which
// every adapter answers with the column names), arriving as "SCTableDataMsg".

/** How long a fetch may take before completion goes on without it. */
export const columnFetchTimeoutMs = 3000;

const cache = new Map<string, string[]>();
const pending = new Map<string, Promise<string[]>>();
const waiting = new Map<string, (columns: string[]) => void>();
/** Pushes that came before the reply naming their query id. */
const early = new Map<string, string[]>();

const noSort = { hasSortInfo: false, columnName: "", sortOrder: "" };

const key = (sessionId: string, table: string) => `${sessionId}\u0000${table}`;

/** Columns fetched earlier for a table of a session, or null. */
export function cachedColumns(sessionId: string, table: string): string[] | null {
  return cache.get(key(sessionId, table)) ?? null;
}

function columnsOfMessage(msg: TableDataMessage): string[] {
  if (!msg.success || !msg.data?.success) return [];
  return (msg.data.columns ?? []).filter((n) => typeof n === "string");
}

function onTablePage(msg: TableDataMessage): void {
  const queryId = msg.data?.queryId ?? "";
  const resolve = waiting.get(queryId);
  if (resolve) {
    waiting.delete(queryId);
    resolve(columnsOfMessage(msg));
  } else if (queryId && pending.size > 0) {
    early.set(queryId, columnsOfMessage(msg));
  }
}

/** Fetches a table's columns once (a failure gives none and is tried again on a later ask). */
export function fetchColumns(sessionId: string, table: string): Promise<string[]> {
  const k = key(sessionId, table);
  const known = cache.get(k);
  if (known) return Promise.resolve(known);
  const running = pending.get(k);
  if (running) return running;
  const work = (async () => {
    try {
      const reply = await getApi().request("CSGetTableDataMsg", {
        sessionId,
        tableName: table,
        sortInfo: noSort,
        offset: 0,
        limit: 0,
      });
      const columns = await new Promise<string[]>((resolve) => {
        const got = early.get(reply.queryId);
        if (got) {
          early.delete(reply.queryId);
          resolve(got);
          return;
        }
        waiting.set(reply.queryId, resolve);
        setTimeout(() => {
          if (waiting.delete(reply.queryId)) resolve([]);
        }, columnFetchTimeoutMs);
      });
      if (columns.length > 0) cache.set(k, columns);
      return columns;
    } catch (err) {
      log.warn("reading the columns of a table failed", table, err);
      return [];
    } finally {
      pending.delete(k);
      if (pending.size === 0) early.clear();
    }
  })();
  pending.set(k, work);
  return work;
}

export function startTableColumns(): () => void {
  return onPush("SCTableDataMsg", onTablePage);
}
