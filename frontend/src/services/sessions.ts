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

export function reloadConnections(): void {
  getApi()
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

/**
 * Start-up: adds the sessions the back end still holds and asks for their server information
 * (their connections' history is read by the history service). Returns the connection ids that have a session.
 */
export async function loadSessions(): Promise<string[]> {
  const sessions = await getApi().getSessions();
  for (const s of sessions) {
    addSession(s);
    requestServerInfo(s.sessionId);
  }
  return sessions.map((s) => s.connectionId);
}

/** Opens a session on a saved connection and points the connection's documents at it. */
export async function connect(connectionId: string): Promise<void> {
  const connection = findConnection(connectionId);
  if (!connection) {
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
  let sessionId: string;
  try {
    const reply = await getApi().request("CSOpenConnectionMsg", { connectionId });
    sessionId = reply.sessionId;
  } catch (err) {
    showAlert("Error", connectionErrorPrefix + errorText(err));
    return;
  }
  const session: SessionInfo = {
    sessionId,
    connectionId,
    sessionName: connection.name,
    databaseType: connection.database_type,
    color: connection.color,
  };
  addSession(session);
  // The user connected for the tables: the connection's branch opens.
  expandTreeNode(sessionNodeId(sessionId));
  rebindDocuments(connectionId, sessionId);
  requestServerInfo(sessionId);
  openDatabaseInfo(session);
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

/** Asks for a session's server information; a failed answer is shown as an alert. */
export function requestServerInfo(sessionId: string): void {
  getApi()
    .call("CSGetServerInfoMsg", { sessionId })
    .then((reply) => {
      if (reply.success) onServerInfo(reply);
      else showAlert("Error", serverInfoErrorPrefix + (reply.errorMessage ?? ""));
    })
    .catch((err: unknown) => log.error(err));
}

/** Server information of a session, as a reply or pushed after the session list. */
export function onServerInfo(msg: ServerInfoMessage): void {
  if (!msg.success) {
    log.warn("server info", msg.errorMessage);
    return;
  }
  const sessionId = msg.sessionId;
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

/** A finished key scan replaces the key groups of the session's first database. */
export function onServerKeys(msg: ServerKeysMessage): void {
  const sessionId = msg.sessionId;
  const info = useConnectionStore.getState().serverInfo[sessionId];
  if (!msg.success || !info) return;
  const keyGroups = msg.data ?? [];
  const [first, ...rest] = info.databases ?? [];
  if (!first) return;
  storeServerInfo(sessionId, { ...info, databases: [{ ...first, keyGroups }, ...rest] });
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
