import type { DbKeyGroup, ServerInfo, SessionInfo } from "../api/messages";
import type { ServerInfoMessage, ServerKeysMessage } from "../api/protocol";
import { DocumentType } from "../entities/document_types";
import { useCommandStore } from "../store/command_store";
import {
  findConnection,
  findSession,
  normalizeServerInfo,
  sortConnections,
  useConnectionStore,
} from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { expandTreeNode, sessionNodeId } from "../store/tree_expansion";
import { log } from "../utils/log";
import { getApi } from "./api_instance";
import { addSessionCommands, removeSessionCommands, setConnectCommands } from "./command_registry";
import { openDatabaseInfo } from "./documents";
import { showAlert } from "./ui_actions";

// Saved connections and open sessions as the client knows them: the connection life cycle, the
// server information of each session and the palette commands that follow them.

/** The back end writes the connection store after it answers; reloads wait this long. */
export const reloadDelayMs = 600;

export const connectionErrorPrefix = "Connection error: ";
export const closeErrorPrefix = "Error closing connection: ";
export const rescanErrorPrefix = "Error rescanning keys: ";
export const serverInfoErrorPrefix = "getServerInfo Erro: ";
export const unknownConnectionText = "Cannot find connection";

export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

let connectionsLoaded: Promise<unknown> = Promise.resolve();

/** Settles once the latest reading of the saved connections is in (or failed). */
export function whenConnectionsLoaded(): Promise<unknown> {
  return connectionsLoaded;
}

export function reloadConnections(): void {
  connectionsLoaded = getApi()
    .getConnections()
    .then(({ connections, resourceGroups }) => {
      const sorted = sortConnections(connections);
      useConnectionStore.setState({ connections: sorted, resourceGroups });
      useCommandStore.setState((s) => setConnectCommands(s, sorted));
    })
    .catch((err: unknown) => showAlert("Error", errorText(err)));
}

export function reloadConnectionsLater(): void {
  setTimeout(reloadConnections, reloadDelayMs);
}

function addSession(session: SessionInfo): void {
  useConnectionStore.setState((s) => ({
    sessions: [...s.sessions.filter((x) => x.sessionId !== session.sessionId), session],
  }));
  useCommandStore.setState((s) => addSessionCommands(s, session));
}

function removeSession(sessionId: string): void {
  useConnectionStore.setState((s) => {
    const serverInfo = { ...s.serverInfo };
    const keyTypes = { ...s.keyTypes };
    delete serverInfo[sessionId];
    delete keyTypes[sessionId];
    return { sessions: s.sessions.filter((x) => x.sessionId !== sessionId), serverInfo, keyTypes };
  });
  useCommandStore.setState((s) => removeSessionCommands(s, sessionId));
  // Nothing of the closed session will answer: its documents stop waiting, and a reconnect
  // does not bring back a run the new session knows nothing of.
  for (const d of useLayoutStore.getState().documents) {
    if (d.sessionId !== sessionId || !isBusyState(d.state)) continue;
    if (d.type === DocumentType.Query || d.type === DocumentType.QueryPlan) {
      layoutActions.updateDocument(d.id, {
        state: "error",
        errorMessage: sessionClosedText,
        errorPosition: -1,
        queryId: "",
      });
    } else {
      layoutActions.updateDocument(d.id, { state: "normal" });
    }
  }
}

function isBusyState(state: string): boolean {
  return state === "loading" || state === "executing" || state === "saving";
}

export const sessionClosedText = "The session was closed before the query finished";

let sessionsLoaded: Promise<unknown> = Promise.resolve();

/**
 * Start-up: adds the sessions the back end still holds and asks for their server information
 * (their connections' history is read by the history service). Returns the connection ids that have a session.
 */
export async function loadSessions(): Promise<string[]> {
  const loading = getApi().getSessions();
  sessionsLoaded = loading.catch(() => undefined);
  const sessions = await loading;
  for (const s of sessions) {
    addSession(s);
    requestServerInfo(s.sessionId);
  }
  return sessions.map((s) => s.connectionId);
}

/** Settles once the start-up list of the back end's sessions is in (or failed). */
export function whenSessionsLoaded(): Promise<unknown> {
  return sessionsLoaded;
}

export type OpenResult = { session: SessionInfo } | { error: string };

/**
 * Opens a session on a saved connection and points the connection's documents at it; a
 * connection that has a session already answers with that one.
 */
export async function openSession(connectionId: string): Promise<OpenResult> {
  const connection = findConnection(connectionId);
  if (!connection) return { error: unknownConnectionText };
  const open = useConnectionStore.getState().sessions.find((s) => s.connectionId === connectionId);
  if (open) return { session: open };
  let sessionId: string;
  try {
    const reply = await getApi().request("CSOpenConnectionMsg", { connectionId });
    sessionId = reply.sessionId;
  } catch (err) {
    return { error: errorText(err) };
  }
  const session: SessionInfo = {
    sessionId,
    connectionId,
    sessionName: connection.name,
    databaseType: connection.database_type,
    color: connection.color,
  };
  addSession(session);
  rebindDocuments(connectionId, sessionId);
  requestServerInfo(sessionId);
  return { session };
}

/** Opens a session on a saved connection and shows its information document. */
export async function connect(connectionId: string): Promise<void> {
  if (!findConnection(connectionId)) {
    showAlert("Error", unknownConnectionText);
    return;
  }
  // A connection that already has a session is not opened a second time: its information
  // document comes to the front instead.
  const open = useConnectionStore.getState().sessions.find((s) => s.connectionId === connectionId);
  if (open) {
    openDatabaseInfo(open);
    return;
  }
  const result = await openSession(connectionId);
  if ("error" in result) {
    showAlert("Error", connectionErrorPrefix + result.error);
    return;
  }
  // The user connected for the tables: the connection's branch opens.
  expandTreeNode(sessionNodeId(result.session.sessionId));
  openDatabaseInfo(result.session);
}

/** Documents of a connection keep working after a reconnect: they move to the new session. */
export function rebindDocuments(connectionId: string, sessionId: string): void {
  useLayoutStore.setState((s) => ({
    documents: s.documents.map((d) =>
      d.connectionId === connectionId && d.sessionId !== undefined ? { ...d, sessionId } : d,
    ),
  }));
}

export async function disconnect(sessionId: string): Promise<void> {
  try {
    await getApi().request("CSCloseSessionMsg", { sessionId });
  } catch (err) {
    showAlert("Error", closeErrorPrefix + errorText(err));
    return;
  }
  removeSession(sessionId);
}

/** True when every table and view of the information carries its columns. */
export function hasFields(info: ServerInfo | undefined): boolean {
  if (!info) return false;
  const db = info.databases?.[0];
  return [...(db?.tables ?? []), ...(db?.views ?? [])].every((t) => !!t.fields);
}

/** Columns are read only while a view that shows them (a schema designer) is open. */
function fieldsWanted(sessionId: string): boolean {
  return useLayoutStore
    .getState()
    .documents.some((d) => d.type === DocumentType.SchemaDesigner && d.sessionId === sessionId);
}

/** Asks for the information and stores it; true when it came. Failures are shown as alerts. */
async function askServerInfo(sessionId: string, withFields: boolean): Promise<boolean> {
  try {
    const reply = await getApi().call("CSGetServerInfoMsg", { sessionId, withFields });
    // A failure of a known session is shown by onServerInfo, with the adapter's error text.
    if ("serverInfo" in reply && (reply.success || findSession(sessionId))) onServerInfo(reply);
    else if (!reply.success) showAlert("Error", serverInfoErrorPrefix + (reply.errorMessage ?? ""));
    return reply.success && "serverInfo" in reply;
  } catch (err) {
    log.error(err);
    return false;
  }
}

/**
 * Asks for a session's server information: the listing alone, with the columns while a schema
 * designer of the session is open. A failed answer is shown as an alert.
 */
export function requestServerInfo(sessionId: string): void {
  void askServerInfo(sessionId, fieldsWanted(sessionId));
}

/** Reads the session's information with every table's columns; true once it is stored. */
export function loadServerFields(sessionId: string): Promise<boolean> {
  return askServerInfo(sessionId, true);
}

/** Server information of a session, as a reply or pushed after the session list. */
export function onServerInfo(msg: ServerInfoMessage): void {
  const sessionId = msg.sessionId;
  if (!msg.success) {
    const info = msg.serverInfo as ServerInfo | undefined;
    const error = info?.errorMessage || msg.errorMessage || "";
    log.warn("server info", error);
    // The user learns why the session shows nothing (a failed key scan, say) instead of an
    // empty listing; the session branch appears, so that its menu (rescan, disconnect) works.
    if (!findSession(sessionId)) return;
    showAlert("Error", serverInfoErrorPrefix + error);
    const current = useConnectionStore.getState().serverInfo[sessionId];
    if (!current) storeServerInfo(sessionId, { databases: [], exParams: {}, success: false });
    return;
  }
  if (!findSession(sessionId) || !msg.serverInfo) return;
  storeServerInfo(sessionId, normalizeServerInfo(msg.serverInfo));
}

function storeServerInfo(sessionId: string, info: ServerInfo): void {
  const keys = info.databases?.[0]?.keyGroups ?? [];
  useConnectionStore.setState((s) => ({
    serverInfo: { ...s.serverInfo, [sessionId]: info },
    keyTypes: { ...s.keyTypes, [sessionId]: mergeKeyTypes(s.keyTypes[sessionId], keys) },
  }));
  // An open database information document shows the newest information.
  useLayoutStore.setState((s) => ({
    documents: s.documents.map((d) =>
      d.type === DocumentType.DatabaseInfo && d.sessionId === sessionId
        ? { ...d, serverInfo: info }
        : d,
    ),
  }));
}

function mergeKeyTypes(
  known: Record<string, string> | undefined,
  groups: readonly DbKeyGroup[],
): Record<string, string> {
  const merged = { ...known };
  for (const g of groups) for (const k of g.keys ?? []) if (k.keyType) merged[k.key] = k.keyType;
  return merged;
}

/** The server-information entry that says the key listing was cut at its limit. */
export const keysTruncatedParam = "KeysTruncated";

/** A finished key scan replaces the key groups of the session's first database. */
export function onServerKeys(msg: ServerKeysMessage): void {
  const sessionId = msg.sessionId;
  const info = useConnectionStore.getState().serverInfo[sessionId];
  // A failed scan keeps the listing the tree shows and says why.
  if (!msg.success) {
    showAlert("Error", rescanErrorPrefix + (msg.errorMessage ?? ""));
    return;
  }
  if (!info) return;
  const keyGroups = msg.data ?? [];
  const [first, ...rest] = info.databases ?? [];
  if (!first) return;
  const exParams = { ...info.exParams, [keysTruncatedParam]: msg.truncated === true };
  storeServerInfo(sessionId, {
    ...info,
    exParams,
    databases: [{ ...first, keyGroups }, ...rest],
  });
}

/** Remembers a Redis key's type once a view has learnt it. */
export function setKeyType(sessionId: string, key: string, keyType: string): void {
  useConnectionStore.setState((s) => ({
    keyTypes: { ...s.keyTypes, [sessionId]: { ...s.keyTypes[sessionId], [key]: keyType } },
  }));
}

export async function rescanKeys(sessionId: string): Promise<void> {
  try {
    await getApi().request("CSRescanSessionKeys", { sessionId });
  } catch (err) {
    showAlert("Error", rescanErrorPrefix + errorText(err));
  }
}
