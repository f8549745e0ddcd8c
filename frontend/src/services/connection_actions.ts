import type { Connection, ResourceGroup } from "../api/messages";
import { newUuid } from "../api/uuid";
import type { ResourceTarget, TargetedCommandId } from "../entities/command";
import type { ContextMenuEntry } from "../entities/menu";
import { menuSeparator } from "../entities/menu";
import {
  findConnection,
  findSession,
  firstDatabase,
  useConnectionStore,
} from "../store/connection_store";
import type { ResourceNode } from "../store/resource_tree";
import { withoutGroup } from "../store/resource_tree";
import { getApi } from "./api_instance";
import { copyText as copyToClipboard } from "./clipboard";
import { registerCommand, registerTargetedCommand } from "./commands";
import { entry } from "./context_menus";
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
// context menus, the commands of the menu entries and the double-click.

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
  ShowViewDefinition: "Show Definition",
  CopyViewName: "Copy View Name",
  RefreshViews: "Refresh",
  CreateGroup: "Create new group",
  RenameGroup: "Rename group",
  DeleteGroup: "Delete group",
} as const;

export const deleteQuestion = "Are you sure you want to delete this connection?";
export const newGroupName = "New Group";
export const copyPrefix = "Copy of ";
export const groupNameQuestion = "Group name";
export const groupsNotSavedText = (error: string) =>
  `The resource groups could not be saved: ${error}`;
export const deleteGroupQuestion = (name: string) =>
  `Delete the group "${name}"? Its connections and groups move to the level above it.`;

type ResourceCommandId = Extract<TargetedCommandId, `resource.${string}`>;

export const createGroupCommand = "create-group";

/** Each resource command with its menu caption and what it does with its item. */
const resourceCommands: [ResourceCommandId, string, (target: ResourceTarget) => void][] = [
  ["resource.connect", MenuAction.Connect, (t) => void connect(t.connectionId)],
  ["resource.edit-connection", MenuAction.EditConnection, (t) => editConnection(t.connectionId)],
  [
    "resource.duplicate-connection",
    MenuAction.DuplicateConnection,
    (t) => duplicateConnection(t.connectionId),
  ],
  [
    "resource.delete-connection",
    MenuAction.DeleteConnection,
    (t) => deleteConnection(t.connectionId),
  ],
  [
    "resource.database-info",
    MenuAction.DatabaseInfo,
    (t) => withSession(t.sessionId, openDatabaseInfo),
  ],
  ["resource.new-query", MenuAction.Query, (t) => openNewQuery(t.sessionId)],
  ["resource.rescan-keys", MenuAction.RescanKeys, (t) => void rescanKeys(t.sessionId)],
  ["resource.disconnect", MenuAction.Disconnect, (t) => void disconnect(t.sessionId)],
  ["resource.schema-graph", MenuAction.SchemaGraph, (t) => openSchemaDesigner(t.sessionId)],
  [
    "resource.command-line-client",
    MenuAction.CommandLineClient,
    (t) => withSession(t.sessionId, openCommandLineClient),
  ],
  [
    "resource.refresh-table-list",
    MenuAction.RefreshTableList,
    (t) => requestServerInfo(t.sessionId),
  ],
  [
    "resource.view-data",
    MenuAction.ViewData,
    (t) => withSession(t.sessionId, (s) => openTableData(s, t.name, true)),
  ],
  ["resource.export-data", MenuAction.ExportData, (t) => openExport(t.sessionId, t.name)],
  ["resource.view-schema", MenuAction.ViewSchema, (t) => void openTableSchema(t.sessionId, t.name)],
  ["resource.copy-table-name", MenuAction.CopyTableName, (t) => copyText(t.name)],
  [
    "resource.open-view-data",
    MenuAction.ViewData,
    (t) => withSession(t.sessionId, (s) => openTableData(s, t.name, false)),
  ],
  [
    "resource.show-view-definition",
    MenuAction.ShowViewDefinition,
    (t) => showViewDefinition(t.sessionId, t.name),
  ],
  ["resource.copy-view-name", MenuAction.CopyViewName, (t) => copyText(t.name)],
  ["resource.rename-group", MenuAction.RenameGroup, (t) => renameGroup(t.groupId ?? "")],
  ["resource.delete-group", MenuAction.DeleteGroup, (t) => void deleteGroup(t.groupId ?? "")],
  ["resource.create-group-in", MenuAction.CreateGroup, (t) => createGroup(t.groupId ?? "")],
];

const captionOf = new Map(resourceCommands.map(([id, caption]) => [id, caption]));

/** Entries running the resource commands `ids` on `target`; null makes a separator. */
function entries(target: ResourceTarget, ...ids: (ResourceCommandId | null)[]): ContextMenuEntry[] {
  return ids.map((id) =>
    id === null ? menuSeparator : entry(captionOf.get(id) ?? id, id, target),
  );
}

export function connectionMenu(target: ResourceTarget): ContextMenuEntry[] {
  return entries(
    target,
    "resource.connect",
    null,
    "resource.edit-connection",
    "resource.duplicate-connection",
    "resource.delete-connection",
  );
}

export function sessionMenu(databaseType: string, target: ResourceTarget): ContextMenuEntry[] {
  if (databaseType === "redis") {
    return entries(
      target,
      "resource.database-info",
      "resource.rescan-keys",
      "resource.command-line-client",
      "resource.disconnect",
    );
  }
  return entries(
    target,
    "resource.database-info",
    "resource.new-query",
    "resource.schema-graph",
    "resource.command-line-client",
    null,
    "resource.disconnect",
  );
}

/** The context menu of a tree node; `null` stands for the empty area below the nodes. */
export function nodeMenu(node: ResourceNode | null): ContextMenuEntry[] {
  const target: ResourceTarget = {
    connectionId: node?.connectionId ?? "",
    sessionId: node?.sessionId ?? "",
    name: node?.name ?? "",
    groupId: node?.groupId,
  };
  switch (node?.kind) {
    case "connection":
      return connectionMenu(target);
    case "session":
      return sessionMenu(findSession(target.sessionId)?.databaseType ?? "", target);
    case "tables":
      return entries(target, "resource.refresh-table-list");
    case "views":
      return [entry(MenuAction.RefreshViews, "resource.refresh-table-list", target)];
    case "view":
      return viewMenu(target);
    case "group":
      return entries(
        target,
        "resource.rename-group",
        "resource.delete-group",
        null,
        "resource.create-group-in",
      );
    case "table": {
      // The schema view previews column changes in PostgreSQL's dialect only.
      const withSchema = findSession(target.sessionId)?.databaseType === "postgres";
      return withSchema
        ? entries(
            target,
            "resource.view-data",
            "resource.export-data",
            "resource.view-schema",
            null,
            "resource.copy-table-name",
          )
        : entries(
            target,
            "resource.view-data",
            "resource.export-data",
            null,
            "resource.copy-table-name",
          );
    }
    default:
      return [{ caption: MenuAction.CreateGroup, command: createGroupCommand }];
  }
}

/** The definition the back end read for a view of the session; empty when it has none. */
export function viewDefinition(sessionId: string, name: string): string {
  const info = useConnectionStore.getState().serverInfo[sessionId];
  return firstDatabase(info)?.views?.find((v) => v.name === name)?.definition ?? "";
}

/**
 * A view's menu: its rows (read-only), their export, its definition where the database gave it,
 * its name, and a refresh of the session's lists.
 */
export function viewMenu(target: ResourceTarget): ContextMenuEntry[] {
  const refresh = entry(MenuAction.RefreshViews, "resource.refresh-table-list", target);
  const top = viewDefinition(target.sessionId, target.name)
    ? entries(
        target,
        "resource.open-view-data",
        "resource.export-data",
        "resource.show-view-definition",
      )
    : entries(target, "resource.open-view-data", "resource.export-data");
  return [...top, menuSeparator, ...entries(target, "resource.copy-view-name"), refresh];
}

/**
 * Opens a query document on the view's session holding the view's definition: SQLite keeps the
 * whole CREATE VIEW statement, PostgreSQL the query after AS.
 */
export function showViewDefinition(sessionId: string, name: string): void {
  const definition = viewDefinition(sessionId, name);
  if (!definition) {
    showAlert("Error", `The definition of ${name} is not known; refresh the list and try again`);
    return;
  }
  const text = /^\s*create\b/i.test(definition)
    ? definition
    : `-- Definition of ${name}\n${definition.trim()}`;
  openNewQuery(sessionId, text);
}

/** Registers the commands of the resource menus; the returned function removes them again. */
export function registerResourceCommands(): () => void {
  const removers = [
    registerCommand({
      id: createGroupCommand,
      name: MenuAction.CreateGroup,
      action: createGroup,
      showInPalette: false,
    }),
    ...resourceCommands.map(([id, name, run]) => registerTargetedCommand({ id, name, run })),
  ];
  return () => {
    for (const remove of removers.reverse()) remove();
  };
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
  saveGroups([...useConnectionStore.getState().resourceGroups, group]);
}

/**
 * Shows the new group list and sends it. When the back end cannot save it (a full disk), it keeps
 * the groups it had: the error is shown and the tree shows those groups again.
 */
function saveGroups(resourceGroups: ResourceGroup[]): void {
  useConnectionStore.setState({ resourceGroups });
  getApi().postReportingFailure("CSSaveResourceGroupsMsg", { resourceGroups }, (error) => {
    showAlert("Error", groupsNotSavedText(error));
    reloadConnections();
  });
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
