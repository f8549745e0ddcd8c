import type { Connection, ResourceGroup } from "../api/messages";
import { newUuid } from "../api/uuid";
import { menuSeparatorCaption as separatorCaption } from "../entities/menu";
import { findConnection, findSession, useConnectionStore } from "../store/connection_store";
import type { ResourceNode } from "../store/resource_tree";
import { withoutGroup } from "../store/resource_tree";
import type { ContextMenuEntry } from "../store/ui_store";
import { getApi } from "./api_instance";
import { copyText as copyToClipboard } from "./clipboard";
import {
  connectionNotFoundText,
  disconnectedText,
  openDatabaseInfo,
  openEditConnection,
  openExport,
  openNewQuery,
} from "./documents";
import {
  connect,
  disconnect,
  errorText,
  reloadConnections,
  reloadConnectionsLater,
  requestServerInfo,
} from "./sessions";
import { openRedisObject } from "./redis_object";
import { openSchemaDesigner, schemaGraphCaption } from "./schema_designer_doc";
import { rescanKeys } from "./sessions";
import { openTableData } from "./table_data";
import { openTableSchema } from "./table_schema";
import { openCommandLineClient } from "./terminal";
import { showAlert } from "./ui_actions";

// What the resource tree and the welcome cards do with connections, sessions and tables: their
// context menus, the menu entries' actions and the double-click.

export const MenuAction = {
  Connect: "Connect",
  EditConnection: "Edit connection",
  DuplicateConnection: "Duplicate connection",
  DeleteConnection: "Delete connection",
  DatabaseInfo: "Database Info",
  Query: "Query",
  RescanKeys: "Rescan keys",
  Disconnect: "Disconnect",
  CommandLineClient: "Open Command-Line Client",
  SchemaGraph: schemaGraphCaption,
  RefreshTableList: "Refresh table list",
  ViewData: "View Data",
  ExportData: "Export Data",
  ViewSchema: "View Schema",
  CopyTableName: "Copy Table Name",
  CreateGroup: "Create new group",
  RenameGroup: "Rename group",
  DeleteGroup: "Delete group",
} as const;

export const deleteQuestion = "Are you sure you want to delete this connection?";
export const newGroupName = "New Group";
export const copyPrefix = "Copy of ";
export const groupNameQuestion = "Group name";
export const deleteGroupQuestion = (name: string) =>
  `Delete the group "${name}"? Its connections and groups move to the level above it.`;

let separators = 0;
function separator(): ContextMenuEntry {
  return { id: "separator-" + ++separators, caption: separatorCaption };
}

function entries(...captions: (string | null)[]): ContextMenuEntry[] {
  return captions.map((c) => (c === null ? separator() : { id: c, caption: c }));
}

export function connectionMenu(): ContextMenuEntry[] {
  const a = MenuAction;
  return entries(a.Connect, null, a.EditConnection, a.DuplicateConnection, a.DeleteConnection);
}

export function sessionMenu(databaseType: string): ContextMenuEntry[] {
  const a = MenuAction;
  if (databaseType === "redis")
    return entries(a.DatabaseInfo, a.RescanKeys, a.CommandLineClient, a.Disconnect);
  return entries(a.DatabaseInfo, a.Query, a.SchemaGraph, a.CommandLineClient, null, a.Disconnect);
}

/** The context menu of a tree node; `null` stands for the empty area below the nodes. */
export function nodeMenu(node: ResourceNode | null): ContextMenuEntry[] {
  const a = MenuAction;
  switch (node?.kind) {
    case "connection":
      return connectionMenu();
    case "session":
      return sessionMenu(findSession(node.sessionId ?? "")?.databaseType ?? "");
    case "tables":
      return entries(a.RefreshTableList);
    case "group":
      return entries(a.RenameGroup, a.DeleteGroup, null, a.CreateGroup);
    case "table":
      // The schema view previews column changes in PostgreSQL's dialect only.
      return findSession(node.sessionId ?? "")?.databaseType === "postgres"
        ? entries(a.ViewData, a.ExportData, a.ViewSchema, null, a.CopyTableName)
        : entries(a.ViewData, a.ExportData, null, a.CopyTableName);
    default:
      return entries(a.CreateGroup);
  }
}

/** Runs a menu entry for a connection or one of its sessions, table or key. */
export function runMenuAction(
  action: string,
  target: { connectionId?: string; sessionId?: string; name?: string; groupId?: string },
): void {
  const connectionId = target.connectionId ?? "";
  const sessionId = target.sessionId ?? "";
  const name = target.name ?? "";
  switch (action) {
    case MenuAction.Connect:
      return void connect(connectionId);
    case MenuAction.EditConnection:
      return editConnection(connectionId);
    case MenuAction.DuplicateConnection:
      return duplicateConnection(connectionId);
    case MenuAction.DeleteConnection:
      return deleteConnection(connectionId);
    case MenuAction.DatabaseInfo:
      return withSession(sessionId, openDatabaseInfo);
    case MenuAction.Query:
      return openNewQuery(sessionId);
    case MenuAction.RescanKeys:
      return void rescanKeys(sessionId);
    case MenuAction.Disconnect:
      return void disconnect(sessionId);
    case MenuAction.SchemaGraph:
      return openSchemaDesigner(sessionId);
    case MenuAction.CommandLineClient:
      return withSession(sessionId, openCommandLineClient);
    case MenuAction.RefreshTableList:
      return requestServerInfo(sessionId);
    case MenuAction.ViewData:
      return withSession(sessionId, (s) => openTableData(s, name, true));
    case MenuAction.ExportData:
      return openExport(sessionId, name);
    case MenuAction.ViewSchema:
      return void openTableSchema(sessionId, name);
    case MenuAction.CopyTableName:
      return copyText(name);
    case MenuAction.CreateGroup:
      return createGroup(target.groupId ?? "");
    case MenuAction.RenameGroup:
      return renameGroup(target.groupId ?? "");
    case MenuAction.DeleteGroup:
      return void deleteGroup(target.groupId ?? "");
  }
}

/** Double-click or Enter on a tree node. */
export function activateNode(node: ResourceNode): void {
  switch (node.kind) {
    case "connection":
      return void connect(node.connectionId ?? "");
    case "table":
    case "view":
      return withSession(node.sessionId ?? "", (s) =>
        openTableData(s, node.name ?? "", node.kind === "table"),
      );
    case "key":
      return withSession(node.sessionId ?? "", (s) =>
        openRedisObject(s.sessionId, node.name ?? ""),
      );
  }
}

function withSession(
  sessionId: string,
  fn: (session: NonNullable<ReturnType<typeof findSession>>) => void,
): void {
  const session = findSession(sessionId);
  if (session) fn(session);
  else showAlert("Error", disconnectedText);
}

export function editConnection(connectionId: string): void {
  const connection = findConnection(connectionId);
  if (connection) openEditConnection(connection);
  else showAlert("Error", connectionNotFoundText);
}

/** Saves a connection; the back end answers with the connection's id. */
export async function saveConnection(
  connection: Connection,
  connectAfterSave: boolean,
): Promise<string> {
  const reply = await getApi().request("CSSaveConnectionMsg", { connection, connectAfterSave });
  return reply.connectionId;
}

export function duplicateConnection(connectionId: string): void {
  const connection = findConnection(connectionId);
  if (!connection) {
    showAlert("Error", connectionNotFoundText);
    return;
  }
  const copy: Connection = { ...connection, id: "", name: copyPrefix + connection.name };
  saveConnection(copy, false)
    .then(reloadConnectionsLater)
    .catch((err: unknown) => showAlert("Error", errorText(err)));
}

export function deleteConnection(connectionId: string): void {
  if (!findConnection(connectionId)) {
    showAlert("Error", connectionNotFoundText);
    return;
  }
  if (!window.confirm(deleteQuestion)) return;
  getApi().post("CSDeleteConnectionMsg", { connectionId });
  reloadConnectionsLater();
}

/** Adds a group at the top level or, from a group's menu, inside that group. */
export function createGroup(parentId = ""): void {
  const group: ResourceGroup = { id: newUuid(), name: newGroupName, parentId };
  const resourceGroups = [...useConnectionStore.getState().resourceGroups, group];
  useConnectionStore.setState({ resourceGroups });
  getApi().post("CSSaveResourceGroupsMsg", { resourceGroups });
}

function saveGroups(resourceGroups: ResourceGroup[]): void {
  useConnectionStore.setState({ resourceGroups });
  getApi().post("CSSaveResourceGroupsMsg", { resourceGroups });
}

export function renameGroup(groupId: string): void {
  const group = useConnectionStore.getState().resourceGroups.find((g) => g.id === groupId);
  if (!group) return;
  const name = window.prompt(groupNameQuestion, group.name)?.trim();
  if (!name || name === group.name) return;
  saveGroups(
    useConnectionStore
      .getState()
      .resourceGroups.map((g) => (g.id === groupId ? { ...g, name } : g)),
  );
}

/**
 * Deletes a group after asking. Nothing in it is lost: its connections and groups move to the
 * level above. The connections are saved first; when one cannot be, the group stays.
 */
export async function deleteGroup(groupId: string): Promise<void> {
  const state = useConnectionStore.getState();
  const group = state.resourceGroups.find((g) => g.id === groupId);
  if (!group || !window.confirm(deleteGroupQuestion(group.name))) return;
  const { groups, moved } = withoutGroup(state.resourceGroups, state.connections, groupId);
  try {
    for (const c of moved) await saveConnection(c, false);
  } catch (err) {
    showAlert("Error", errorText(err));
    reloadConnections();
    return;
  }
  saveGroups(groups);
  if (moved.length > 0) reloadConnectionsLater();
}

/** Through the shared writer, which also works on pages that are not secure contexts. */
function copyText(text: string): void {
  void copyToClipboard(text);
}

export const sampleConnectionName = "Sample Database - World Cities";

/**
 * Adds the sample database's connection, unless one is saved already: it is then reused, not
 * added a second time.
 */
export async function setupSampleDatabase(): Promise<void> {
  const existing = useConnectionStore
    .getState()
    .connections.some((c) => c.name === sampleConnectionName && c.database_type === "sqlite");
  if (!existing) await getApi().setupSampleDatabase();
  reloadConnections();
}
