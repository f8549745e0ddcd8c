import type { HistoryUpdatedMessage } from "../api/protocol";
import type { HistoryItem } from "../api/query_messages";
import { newUuid } from "../api/uuid";
import { useConnectionStore } from "../store/connection_store";
import type { HistoryFilter } from "../store/history_store";
import { historyActions } from "../store/history_store";
import { log } from "../utils/log";
import { getApi } from "./api_instance";

// The client's query-history list: read for a connection when one of its sessions opens, and
// replaced by the history the back end pushes after every query of the connection.

/** Reads a connection's history into the client list; a failure is only logged. */
export async function loadHistoryOfConnection(connectionId: string): Promise<void> {
  try {
    const reply = await getApi().request("CSGetSQLHistoryOfConnectionMsg", {
      connectionId,
    });
    historyActions.setConnectionHistory(connectionId, reply.history ?? []);
  } catch (err) {
    log.error("reading the query history failed", err);
  }
}

/**
 * Stars or unstars a history item; the list takes the state the back end stored. The back end
 * answers this request under the id it is given as `sourceMessageId`, so both ids are the same.
 */
export async function toggleHistoryStar(
  connectionId: string,
  historyItemId: string,
): Promise<void> {
  const messageId = newUuid();
  const reply = await getApi().sendRaw(
    JSON.stringify({
      type: "CSToggleHistoryItemStarMsg",
      messageId,
      sourceMessageId: messageId,
      connectionId,
      historyItemId,
    }),
  );
  if (!reply.success) throw new Error(reply.errorMessage || "The star could not be saved");
  historyActions.setStarred(connectionId, historyItemId, reply.isStarred === true);
}

/** A page of a connection's history as the back end found it: newest first. */
export interface HistoryPage {
  items: HistoryItem[];
  /** Every matching item, beyond the page too. */
  total: number;
}

/**
 * The connection's items matching the filter, searched by the back end over the whole history
 * (not only the newest items the list holds), at most `limit`.
 */
export async function searchHistory(
  connectionId: string,
  filter: HistoryFilter,
  limit: number,
): Promise<HistoryPage> {
  const reply = await getApi().request("CSSearchSQLHistoryMsg", {
    connectionId,
    search: filter.search,
    starredOnly: filter.starredOnly,
    limit,
  });
  return { items: reply.history ?? [], total: reply.total };
}

/**
 * The whole text of a history item: the list keeps only the first 512 bytes of a long text, the
 * rest is read from the back end.
 */
export async function historyItemText(item: HistoryItem): Promise<string> {
  if (!item.contentsOnDisk) return item.queryContents;
  const reply = await getApi().request("CSGetHistoryItemTextMsg", {
    connectionId: item.connectionId,
    historyItemId: item.id,
  });
  return reply.queryContents;
}

export function onHistoryUpdated(msg: HistoryUpdatedMessage): void {
  if (!msg.connectionId) return;
  historyActions.setConnectionHistory(msg.connectionId, msg.historyItems ?? []);
}

/**
 * Reads the history of every session's connection once the session is known to the client: the
 * sessions open when the client starts and each session opened later.
 */
export function startHistory(): () => void {
  const seen = new Set<string>();
  const check = (sessions: readonly { sessionId: string; connectionId: string }[]) => {
    for (const s of sessions) {
      if (seen.has(s.sessionId)) continue;
      seen.add(s.sessionId);
      void loadHistoryOfConnection(s.connectionId);
    }
  };
  check(useConnectionStore.getState().sessions);
  return useConnectionStore.subscribe((state, prev) => {
    if (state.sessions !== prev.sessions) check(state.sessions);
  });
}
