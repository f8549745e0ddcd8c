import type { ServerMessage, SessionInfo } from "../api/messages";
import { useCommandStore } from "../store/command_store";
import { useConnectionStore } from "../store/connection_store";
import { log } from "../utils/log";
import { getApi } from "./api_instance";
import { addSessionCommands, removeSessionCommands, setConnectCommands } from "./command_registry";
import { showAlert } from "./ui_actions";

// Saved connections and open sessions as the client knows them, and the palette commands that
// follow them.

export function reloadConnections(): void {
  getApi()
    .getConnections()
    .then(({ connections, resourceGroups }) => {
      useConnectionStore.setState({ connections, resourceGroups });
      useCommandStore.setState((s) => setConnectCommands(s, connections));
    })
    .catch((err: unknown) => log.error(err));
}

function addSession(session: SessionInfo): void {
  useConnectionStore.setState((s) => ({
    sessions: [...s.sessions.filter((x) => x.sessionId !== session.sessionId), session],
  }));
  useCommandStore.setState((s) => addSessionCommands(s, session));
}

/** Asks for the open sessions; returns the connection ids that have one. */
export async function loadSessions(): Promise<string[]> {
  const sessions = await getApi().getSessions();
  for (const s of sessions) addSession(s);
  return sessions.map((s) => s.connectionId);
}

export async function openSession(connectionId: string): Promise<void> {
  const connection = useConnectionStore.getState().connections.find((c) => c.id === connectionId);
  try {
    const reply = await getApi().request("CSOpenConnectionMsg", { connectionId });
    const sessionId = String(reply.sessionId ?? "");
    addSession({
      sessionId,
      connectionId,
      sessionName: connection?.name ?? connectionId,
      databaseType: connection?.database_type ?? "",
      color: connection?.color ?? "",
    });
    requestServerInfo(sessionId);
  } catch (err) {
    showAlert("Error", err instanceof Error ? err.message : String(err));
  }
}

/** Asks for a session's server information; a failed answer is shown as an alert. */
export function requestServerInfo(sessionId: string): void {
  getApi()
    .call("CSGetServerInfoMsg", { sessionId })
    .then((reply) => {
      if (reply.success) onServerInfo(reply);
      else showAlert("Error", "getServerInfo Erro: " + (reply.errorMessage ?? ""));
    })
    .catch((err: unknown) => log.error(err));
}

export async function closeSession(sessionId: string): Promise<void> {
  try {
    await getApi().request("CSCloseSessionMsg", { sessionId });
  } catch (err) {
    log.error(err);
  }
  useConnectionStore.setState((s) => ({
    sessions: s.sessions.filter((x) => x.sessionId !== sessionId),
  }));
  useCommandStore.setState((s) => removeSessionCommands(s, sessionId));
}

/** Server information of a session, pushed after it opened or when it was asked for again. */
export function onServerInfo(msg: ServerMessage): void {
  if (!msg.success) {
    log.warn("server info", msg.errorMessage);
    return;
  }
  const sessionId = String(msg.sessionId ?? "");
  useConnectionStore.setState((s) => ({
    serverInfo: { ...s.serverInfo, [sessionId]: msg.serverInfo },
  }));
}
