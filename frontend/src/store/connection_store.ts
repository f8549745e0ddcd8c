import { create } from "zustand";
import type { Connection, ResourceGroup, SessionInfo } from "../api/messages";

// Owner of the saved connections, resource groups and open sessions as the back end reported them.

export interface ConnectionState {
  connections: Connection[];
  resourceGroups: ResourceGroup[];
  sessions: SessionInfo[];
  /** Server information by session id, once known. */
  serverInfo: Record<string, unknown>;
}

export const useConnectionStore = create<ConnectionState>(() => ({
  connections: [],
  resourceGroups: [],
  sessions: [],
  serverInfo: {},
}));
