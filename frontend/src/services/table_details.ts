import type { TableSchemaMessage } from "../api/protocol";
import { useConnectionStore } from "../store/connection_store";
import type { TableDetails } from "../store/table_details";
import { detailsKey, useTableDetails } from "../store/table_details";
import { getApi } from "./api_instance";
import { EarlyPushes } from "./early_pushes";
import { onPush } from "./push_router";

// The columns, primary key and indexes of the tables the resource tree opens, read when a
// table's branch is opened ("CSGetTableSchemaMsg", answered by an "SCTableSchemaMsg" push) and
// read again once the session's server information changes.

const early = new EarlyPushes<TableSchemaMessage>("table details");
/** The table each outstanding read is for, by query id. */
const reading = new Map<string, string>();

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function set(key: string, details: TableDetails): void {
  useTableDetails.setState((s) => ({ details: { ...s.details, [key]: details } }));
}

/** The details of a push, as the tree shows them. */
export function detailsOfMessage(msg: TableSchemaMessage): TableDetails {
  if (!msg.success || !msg.data?.success) {
    return { state: "error", message: msg.data?.errorMessage || msg.errorMessage || "Error" };
  }
  return {
    state: "ready",
    columns: (msg.data.columns ?? []).map((c) => ({ name: c.name, type: c.type })),
    primaryKeys: msg.data.primaryKeys ?? [],
    indexes: (msg.data.indexes ?? []).map((i) => ({
      name: i.name,
      columns: i.columns ?? [],
      unique: i.unique,
      primary: i.primary,
    })),
  };
}

function deliver(msg: TableSchemaMessage): boolean {
  const key = reading.get(msg.data?.queryId ?? "");
  if (key === undefined) return false;
  reading.delete(msg.data.queryId);
  // A read dropped meanwhile (the tree was refreshed) is not stored.
  if (useTableDetails.getState().details[key]?.state === "loading") set(key, detailsOfMessage(msg));
  return true;
}

function onTableSchema(msg: TableSchemaMessage): void {
  if (deliver(msg)) return;
  early.hold(msg.data?.queryId ?? "", msg);
}

/** Reads a table's details unless they are known or on their way. */
export async function loadTableDetails(sessionId: string, tableName: string): Promise<void> {
  const key = detailsKey(sessionId, tableName);
  if (useTableDetails.getState().details[key]) return;
  set(key, { state: "loading" });
  try {
    const reply = await early.request(() =>
      getApi().request("CSGetTableSchemaMsg", { sessionId, tableName }),
    );
    if (!reply.queryId) {
      set(key, { state: "error", message: "The session is closed" });
      return;
    }
    reading.set(reply.queryId, key);
    const msg = early.take(reply.queryId);
    if (msg) deliver(msg);
  } catch (err) {
    set(key, { state: "error", message: errorText(err) });
  } finally {
    early.dropStray();
  }
}

/** Forgets the details of a session's tables, so that open branches read them again. */
export function dropTableDetails(sessionId: string): void {
  const prefix = detailsKey(sessionId, "");
  useTableDetails.setState((s) => ({
    details: Object.fromEntries(Object.entries(s.details).filter(([k]) => !k.startsWith(prefix))),
  }));
}

/** Registers the push handler and drops a session's details when its server information changes. */
export function registerTableDetails(): () => void {
  const removePush = onPush("SCTableSchemaMsg", onTableSchema);
  const unsubscribe = useConnectionStore.subscribe((state, previous) => {
    if (state.serverInfo === previous.serverInfo) return;
    for (const sessionId of Object.keys(previous.serverInfo)) {
      if (state.serverInfo[sessionId] !== previous.serverInfo[sessionId]) {
        dropTableDetails(sessionId);
      }
    }
  });
  return () => {
    removePush();
    unsubscribe();
  };
}
