import type {
  Connection,
  DbKeyGroup,
  ResourceGroup,
  ServerInfo,
  SessionInfo,
} from "../api/messages";
import { compareNames, firstDatabase } from "./connection_store";
import type { TableDetails } from "./table_details";
import { detailsKey } from "./table_details";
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
  | "key"
  | "keyHint"
  | "column"
  | "indexes"
  | "index"
  | "detailHint";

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
  /** Shown after the label in small print (a column's type, an index's kind). */
  hint?: string;
  /** A column of the table's primary key. */
  primaryKey?: boolean;
  /** A table or view whose branch opens only by its twisty or the keyboard. */
  lazy?: boolean;
  /** The group of a group node. */
  groupId?: string;
  /** A view whose rows the server keeps (PostgreSQL's materialized views). */
  materialized?: boolean;
}

/** The back end names a view's kind in its id: "view:<name>" or "matview:<name>". */
export function isMaterializedView(view: { id: string }): boolean {
  return view.id.startsWith("matview:");
}

export interface ResourceTreeInput {
  connections: readonly Connection[];
  groups: readonly ResourceGroup[];
  sessions: readonly SessionInfo[];
  serverInfo: Readonly<Record<string, ServerInfo>>;
  keyTypes: Readonly<Record<string, Record<string, string>>>;
  /** Part of a table name; empty shows every table. */
  filter: string;
  /** The details of the tables whose branches were opened, by detailsKey. */
  details?: Readonly<Record<string, TableDetails>>;
}

export const pendingSymbol = "\u231B";
export const ungroupedPrefix = "ungrouped";
export const keyLimit = 9999;
export const keysCutText = `Only the first ${keyLimit} keys are listed`;
export const loadingDetailsText = "Loading...";
export const primaryKeyHint = "primary key";
export const uniqueHint = "unique";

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
      groupId: g.id,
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
      ? keyNodes(
          session.sessionId,
          firstDatabase(info)?.keyGroups ?? [],
          input.keyTypes,
          info.exParams?.KeysTruncated === true,
        )
      : sqlNodes(
          session.sessionId,
          info,
          input.filter,
          detailedTypes.has(session.databaseType) ? (input.details ?? {}) : null,
        );
  return {
    id: sessionNodeId(session.sessionId),
    label: session.sessionName,
    kind: "session",
    children,
    ...ids,
  };
}

/** Databases whose adapters read a table's columns, primary key and indexes. */
const detailedTypes = new Set(["postgres", "sqlite", "mssql"]);

/** `details` is null for databases whose tables show no details. */
function sqlNodes(
  sessionId: string,
  info: ServerInfo,
  filter: string,
  details: Readonly<Record<string, TableDetails>> | null,
): ResourceNode[] {
  const db = firstDatabase(info);
  const tables = db?.tables ?? [];
  const allViews = db?.views ?? [];
  const views = allViews.filter((v) => !isMaterializedView(v));
  const materialized = allViews.filter(isMaterializedView);
  const needle = filter.toLocaleLowerCase();
  const leaf = (kind: "table" | "view", name: string): ResourceNode => {
    const id = `s:${sessionId}:${kind}:${name}`;
    if (!details) return { id, label: name, kind, sessionId, name };
    // A branch's lines are made when the tree first looks into it: of thousands of tables, only
    // the opened ones ever need them.
    let children: ResourceNode[] | undefined;
    return {
      id,
      label: name,
      kind,
      sessionId,
      name,
      lazy: true,
      get children() {
        return (children ??= detailNodes(
          id,
          sessionId,
          name,
          details[detailsKey(sessionId, name)],
        ));
      },
    };
  };
  const groups: ResourceNode[] = [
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
  if (materialized.length > 0) {
    groups.push({
      id: `s:${sessionId}:matviews`,
      label: `Materialized Views (${materialized.length})`,
      kind: "views",
      sessionId,
      children: materialized.map((v) => ({ ...leaf("view", v.name), materialized: true })),
    });
  }
  return groups;
}

/**
 * The branch of a table or view: its columns (the primary key's marked), then its indexes; one
 * line saying it is being read or why reading failed until then.
 */
export function detailNodes(
  parentId: string,
  sessionId: string,
  name: string,
  details: TableDetails | undefined,
): ResourceNode[] {
  const base = { sessionId, name };
  if (!details || details.state === "loading") {
    return [{ id: parentId + "/loading", label: loadingDetailsText, kind: "detailHint", ...base }];
  }
  if (details.state === "error") {
    return [{ id: parentId + "/error", label: details.message, kind: "detailHint", ...base }];
  }
  const keys = new Set(details.primaryKeys);
  const columns = details.columns.map<ResourceNode>((c) => ({
    id: `${parentId}/column:${c.name}`,
    label: c.name,
    hint: c.type,
    kind: "column",
    primaryKey: keys.has(c.name),
    ...base,
  }));
  if (details.indexes.length === 0) return columns;
  const indexes: ResourceNode = {
    id: parentId + "/indexes",
    label: `Indexes (${details.indexes.length})`,
    kind: "indexes",
    ...base,
    children: details.indexes.map((i) => ({
      id: `${parentId}/index:${i.name}`,
      label: `${i.name} (${i.columns.join(", ")})`,
      hint: i.primary ? primaryKeyHint : i.unique ? uniqueHint : undefined,
      kind: "index",
      ...base,
    })),
  };
  return [...columns, indexes];
}

function keyNodes(
  sessionId: string,
  keyGroups: readonly DbKeyGroup[],
  keyTypes: Readonly<Record<string, Record<string, string>>>,
  truncated: boolean,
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
  // The server holds more keys than the listing shows: say so above them.
  const hint: ResourceNode[] = truncated
    ? [{ id: `s:${sessionId}:keysCut`, label: keysCutText, kind: "keyHint", sessionId }]
    : [];
  return [...hint, ...branches, ...ungrouped];
}

/** The groups and connections after removing a group: its members move to its parent. */
export function withoutGroup(
  groups: readonly ResourceGroup[],
  connections: readonly Connection[],
  groupId: string,
): { groups: ResourceGroup[]; moved: Connection[] } {
  const parentId = groups.find((g) => g.id === groupId)?.parentId ?? "";
  return {
    groups: groups
      .filter((g) => g.id !== groupId)
      .map((g) => ((g.parentId ?? "") === groupId ? { ...g, parentId } : g)),
    moved: connections
      .filter((c) => (c.parent_group_id ?? "") === groupId)
      .map((c) => ({ ...c, parent_group_id: parentId })),
  };
}
