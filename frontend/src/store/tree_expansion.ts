import { create } from "zustand";

// The open branches of the resource tree. They outlive the sidebar being hidden and shown again,
// and the client opens a connection's branch when the user connects it.

export const useTreeExpansion = create<{
  expanded: ReadonlySet<string>;
  /** The session of the selected tree node; empty when the node belongs to none. */
  selectedSessionId: string;
}>(() => ({
  expanded: new Set(),
  selectedSessionId: "",
}));

/** The tree node id of a session's branch. */
export function sessionNodeId(sessionId: string): string {
  return "s:" + sessionId;
}

export function expandTreeNode(id: string): void {
  useTreeExpansion.setState((s) => ({ expanded: new Set([...s.expanded, id]) }));
}
