import { create } from "zustand";
import type { HistoryItem } from "../api/query_messages";

// Owner of the client's query-history list: the items the back end reported for the connections
// of the open sessions, each connection's items in the order the back end gave them.

export interface HistoryState {
  items: HistoryItem[];
}

export const useHistoryStore = create<HistoryState>(() => ({ items: [] }));

/**
 * The list after a connection's items arrived. The back end always sends a connection's whole
 * current history, so the connection's earlier items give way to the new ones, which go to the
 * end; asking twice for one connection does not list its items twice.
 */
export function withConnectionHistory(
  items: readonly HistoryItem[],
  connectionId: string,
  fresh: readonly HistoryItem[],
): HistoryItem[] {
  return [...items.filter((i) => i.connectionId !== connectionId), ...fresh];
}

export const historyActions = {
  setConnectionHistory(connectionId: string, fresh: readonly HistoryItem[]): void {
    useHistoryStore.setState((s) => ({
      items: withConnectionHistory(s.items, connectionId, fresh),
    }));
  },
};

export const historyPanelLimit = 50;

/** What the history panel of a query document lists: the connection's first 50, reversed. */
export function historyForPanel(
  items: readonly HistoryItem[],
  connectionId: string,
): HistoryItem[] {
  return items
    .filter((i) => i.connectionId === connectionId)
    .slice(0, historyPanelLimit)
    .reverse();
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

/** "Last Execution: " line of a history item: local hours and minutes. */
export function lastExecutionText(time: string): string {
  const d = new Date(time);
  if (Number.isNaN(d.getTime())) return "Last Execution: ";
  return `Last Execution: ${two(d.getHours())}:${two(d.getMinutes())}`;
}
