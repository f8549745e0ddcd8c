import { create } from "zustand";
import type { Connection, Database, ResourceGroup, ServerInfo, SessionInfo } from "../api/messages";

// Owner of the saved connections, resource groups and open sessions as the back end reported them.
// Only the services change it; views read it.

export interface ConnectionState {
  /** Saved connections, kept sorted by name. */
  connections: Connection[];
  resourceGroups: ResourceGroup[];
  /** Open sessions in the order they were opened. */
  sessions: SessionInfo[];
  /** Server information by session id, once known, with databases, tables and views sorted. */
  serverInfo: Record<string, ServerInfo>;
  /** Per session id, the type of each Redis key, for the key icons. */
  keyTypes: Record<string, Record<string, string>>;
}

export const useConnectionStore = create<ConnectionState>(() => ({
  connections: [],
  resourceGroups: [],
  sessions: [],
  serverInfo: {},
  keyTypes: {},
}));

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

export function compareNames(a: string, b: string): number {
  return collator.compare(a, b);
}

export function sortConnections(connections: readonly Connection[]): Connection[] {
  return [...connections].sort((a, b) => compareNames(a.name, b.name));
}

function byName<T extends { name: string }>(list: readonly T[] | null): T[] {
  const copy = [...(list ?? [])];
  // Lists mostly come in order already: one pass over them costs far less than a sort.
  for (let i = 1; i < copy.length; i++) {
    if (compareNames(copy[i - 1]!.name, copy[i]!.name) > 0)
      return copy.sort((a, b) => compareNames(a.name, b.name));
  }
  return copy;
}

/** Server information as it is kept: databases, tables and views by name, key groups never null. */
export function normalizeServerInfo(info: ServerInfo): ServerInfo {
  const databases = byName(info.databases).map<Database>((d) => ({
    ...d,
    tables: byName(d.tables),
    views: byName(d.views),
    keyGroups: d.keyGroups ?? [],
  }));
  return { ...info, databases };
}

/** The database the tree and the session views show: the first one of the sorted list. */
export function firstDatabase(info: ServerInfo | undefined): Database | undefined {
  return info?.databases?.[0];
}

export function findConnection(id: string): Connection | undefined {
  return useConnectionStore.getState().connections.find((c) => c.id === id);
}

export function findSession(sessionId: string): SessionInfo | undefined {
  return useConnectionStore.getState().sessions.find((s) => s.sessionId === sessionId);
}
