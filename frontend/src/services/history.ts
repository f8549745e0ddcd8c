import type { HistoryUpdatedMessage } from "../api/protocol";
import { useConnectionStore } from "../store/connection_store";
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
