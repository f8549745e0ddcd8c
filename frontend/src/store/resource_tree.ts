import type {
  Connection,
  DbKeyGroup,
  ResourceGroup,
  ServerInfo,
  SessionInfo,
} from "../api/messages";
import { compareNames, firstDatabase } from "./connection_store";
import { sessionNodeId } from "./tree_expansion";

// The nodes of the resource tree, built from the sessions store. Pure: the sidebar renders the
// result and decides the actions by `kind`.

export type ResourceNodeKind =
  | "group"
  | "connection"
  | "pendingSession"
  | "session"
  | "tables"
  | "views"
  | "table"
  | "view"
  | "keyGroup"
  | "key";

export interface ResourceNode {
  /** Stable across rebuilds, so that a branch keeps its open state while the tree changes. */
  id: string;
  label: string;
  kind: ResourceNodeKind;
  children?: ResourceNode[];
  connectionId?: string;
  sessionId?: string;
  /** Table, view or key name. */
  name?: string;
  keyType?: string;
}

export interface ResourceTreeInput {
  connections: readonly Connection[];
  groups: readonly ResourceGroup[];
  sessions: readonly SessionInfo[];
  serverInfo: Readonly<Record<string, ServerInfo>>;
  keyTypes: Readonly<Record<string, Record<string, string>>>;
  /** Part of a table name; empty shows every table. */
  filter: string;
}

export const pendingSymbol = "\u231B";
export const ungroupedPrefix = "ungrouped";

export function buildResourceTree(input: ResourceTreeInput): ResourceNode[] {
  return groupChildren(input, "");
}

function groupChildren(input: ResourceTreeInput, parentId: string): ResourceNode[] {
  const groups = input.groups
    .filter((g) => (g.parentId ?? "") === parentId && g.id !== parentId)
    .map<ResourceNode>((g) => ({
      id: "g:" + g.id,
      label: g.name,
      kind: "group",
      children: groupChildren(input, g.id),
    }));
  const connections = input.connections
    .filter((c) => (c.parent_group_id ?? "") === parentId)
    .sort((a, b) => compareNames(a.name, b.name))
    .map((c) => connectionNode(input, c));
  return [...groups, ...connections];
}

function connectionNode(input: ResourceTreeInput, c: Connection): ResourceNode {
  const session = input.sessions.find((s) => s.connectionId === c.id);
  if (!session) return { id: "c:" + c.id, label: c.name, kind: "connection", connectionId: c.id };
  const info = input.serverInfo[session.sessionId];
  const ids = { connectionId: c.id, sessionId: session.sessionId };
  if (!info) {
    return {
      id: "p:" + session.sessionId,
      label: c.name + " " + pendingSymbol,
      kind: "pendingSession",
      ...ids,
    };
  }
  const children =
    session.databaseType === "redis"
      ? keyNodes(session.sessionId, firstDatabase(info)?.keyGroups ?? [], input.keyTypes)
      : sqlNodes(session.sessionId, info, input.filter);
  return {
    id: sessionNodeId(session.sessionId),
    label: session.sessionName,
    kind: "session",
    children,
    ...ids,
  };
}

function sqlNodes(sessionId: string, info: ServerInfo, filter: string): ResourceNode[] {
  const db = firstDatabase(info);
  const tables = db?.tables ?? [];
  const views = db?.views ?? [];
  const needle = filter.toLocaleLowerCase();
  const leaf = (kind: "table" | "view", name: string): ResourceNode => ({
    id: `s:${sessionId}:${kind}:${name}`,
    label: name,
    kind,
    sessionId,
    name,
  });
  return [
    {
      id: `s:${sessionId}:tables`,
      label: `Tables (${tables.length})`,
      kind: "tables",
      sessionId,
      children: tables
        .filter((t) => !needle || t.name.toLocaleLowerCase().includes(needle))
        .map((t) => leaf("table", t.name)),
    },
    {
      id: `s:${sessionId}:views`,
      label: `Views (${views.length})`,
      kind: "views",
      sessionId,
      children: views.map((v) => leaf("view", v.name)),
    },
  ];
}

function keyNodes(
  sessionId: string,
  keyGroups: readonly DbKeyGroup[],
  keyTypes: Readonly<Record<string, Record<string, string>>>,
): ResourceNode[] {
  const types = keyTypes[sessionId] ?? {};
  const leaves = (group: DbKeyGroup): ResourceNode[] =>
    (group.keys ?? [])
      .map((k) => k.key)
      .sort(compareNames)
      .map((key) => ({
        id: `s:${sessionId}:key:${key}`,
        label: key,
        kind: "key",
        sessionId,
        name: key,
        keyType: types[key] ?? "",
      }));
  const branches = keyGroups
    .filter((g) => g.prefix !== ungroupedPrefix)
    .map<ResourceNode>((g) => ({
      id: `s:${sessionId}:keyGroup:${g.prefix}`,
      label: `${g.prefix} (${g.keys?.length ?? 0})`,
      kind: "keyGroup",
      sessionId,
      children: leaves(g),
    }))
    .sort((a, b) => compareNames(a.label, b.label));
  const ungrouped = keyGroups
    .filter((g) => g.prefix === ungroupedPrefix)
    .flatMap(leaves)
    .sort((a, b) => compareNames(a.label, b.label));
  return [...branches, ...ungrouped];
}
