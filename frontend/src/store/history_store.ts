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
  /** Records the star state the back end reported for one item. */
  setStarred(connectionId: string, itemId: string, isStarred: boolean): void {
    useHistoryStore.setState((s) => ({
      items: s.items.map((i) =>
        i.id === itemId && i.connectionId === connectionId ? { ...i, isStarred } : i,
      ),
    }));
  },
};

export const historyPanelLimit = 50;

/** What the history panel shows of a connection's items. */
export interface HistoryFilter {
  /** Words that must all occur in the query text, in any case; blank shows every item. */
  search: string;
  starredOnly: boolean;
}

export const noHistoryFilter: HistoryFilter = { search: "", starredOnly: false };

function timeOf(item: HistoryItem): number {
  const t = Date.parse(item.lastExecutionTime);
  return Number.isNaN(t) ? -Infinity : t;
}

/** True when every word of `search` occurs in the item's text, whatever the case. */
export function matchesSearch(item: HistoryItem, search: string): boolean {
  const words = search.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const text = item.queryContents.toLowerCase();
  return words.every((w) => text.includes(w));
}

/**
 * What the history panel of a query document lists: the connection's items, most recently run
 * first (items run at the same time keep the order the back end gave), those matching the
 * filter, at most 50.
 */
export function historyForPanel(
  items: readonly HistoryItem[],
  connectionId: string,
  filter: HistoryFilter = noHistoryFilter,
): HistoryItem[] {
  return items
    .filter((i) => i.connectionId === connectionId)
    .map((item, order) => ({ item, order, time: timeOf(item) }))
    .sort((a, b) => b.time - a.time || a.order - b.order)
    .map((x) => x.item)
    .filter((i) => (!filter.starredOnly || i.isStarred) && matchesSearch(i, filter.search))
    .slice(0, historyPanelLimit);
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

/** Local date and time of a history item's last run, such as "2026-01-02 03:04". */
export function executionTimeText(time: string): string {
  const d = new Date(time);
  if (Number.isNaN(d.getTime())) return "";
  return (
    `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ` +
    `${two(d.getHours())}:${two(d.getMinutes())}`
  );
}

/** "Last Execution: " line of a history item: its local date and time. */
export function lastExecutionText(time: string): string {
  return `Last Execution: ${executionTimeText(time)}`;
}
