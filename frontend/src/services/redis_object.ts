import type { ObjectResultMessage } from "../api/protocol";
import { newUuid } from "../api/uuid";
import type { RedisObjectDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { useConnectionStore } from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { log } from "../utils/log";
import { getApi } from "./api_instance";
import { EarlyPushes } from "./early_pushes";
import { onPush } from "./push_router";
import { setKeyType } from "./sessions";
import { showAlert } from "./ui_actions";

// The Redis object document: opening a key asks the back end for its value ("CSGetObjectMsg");
// the value arrives later as "SCObjectResultMsg" under the query id of the answer.

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

const earlyObjects = new EarlyPushes<ObjectResultMessage>("redis objects");

/** Opens a key of a Redis session; the document shows "loading" until the value arrives. */
export function openRedisObject(sessionId: string, key: string): void {
  const session = useConnectionStore.getState().sessions.find((s) => s.sessionId === sessionId);
  const doc: RedisObjectDocument = {
    id: newUuid(),
    type: DocumentType.RedisObject,
    caption: key,
    persisted: false,
    state: "loading",
    sessionId,
    connectionId: session?.connectionId ?? "",
    color: session?.color ?? "",
    key,
    queryId: "",
    objectResult: null,
  };
  layoutActions.addDocument(doc);
  void requestObject(doc.id, sessionId, key);
}

/** Reads the value of an open Redis object document again, on its session. */
export function reloadRedisObject(docId: string): void {
  const doc = useLayoutStore.getState().documents.find((d) => d.id === docId);
  if (doc?.type === DocumentType.RedisObject) void requestObject(doc.id, doc.sessionId, doc.key);
}

async function requestObject(docId: string, sessionId: string, key: string): Promise<void> {
  try {
    const reply = await earlyObjects.request(() =>
      getApi().request("CSGetObjectMsg", { sessionId, key }),
    );
    const queryId = String(reply.queryId ?? "");
    layoutActions.updateDocument(docId, { queryId });
    const early = earlyObjects.take(queryId);
    if (early) onObjectResult(early);
  } catch (err) {
    const message = errorText(err);
    layoutActions.updateDocument(docId, { state: "error", errorMessage: message });
    showAlert("Error", message);
  } finally {
    earlyObjects.dropStray();
  }
}

/** Stores the value for the document that asked for it; a failure is shown in the document. */
export function onObjectResult(msg: ObjectResultMessage): void {
  const result = msg.data;
  const queryId = result?.queryId ?? "";
  if (!result || !queryId) {
    log.warn("redis object without a query id");
    return;
  }
  const doc = useLayoutStore
    .getState()
    .documents.find((d) => d.type === DocumentType.RedisObject && d.queryId === queryId);
  if (!doc) {
    if (!earlyObjects.hold(queryId, msg)) log.debug("redis object for no open document", queryId);
    return;
  }
  if (!msg.success || !result.success) {
    layoutActions.updateDocument(doc.id, {
      state: "error",
      errorMessage: result.errorMessage || msg.errorMessage || "",
    });
    return;
  }
  layoutActions.updateDocument(doc.id, { state: "normal", objectResult: result });
  if (result.objectType)
    setKeyType(result.sessionId || String(doc.sessionId), result.key, result.objectType);
}

/** Routes Redis values to their documents; the returned function stops it. */
export function registerRedisObjectPushes(): () => void {
  return onPush("SCObjectResultMsg", onObjectResult);
}
