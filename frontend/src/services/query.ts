import type { QueryResultMessage, StatementBoundary } from "../api/protocol";
import { newUuid } from "../api/uuid";
import type { QueryPlanDocument } from "../entities/document";
import { isResultDocument } from "../entities/document";
import { DocumentCaption, DocumentType } from "../entities/document_types";
import { useConnectionStore } from "../store/connection_store";
import { findDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import { log } from "../utils/log";
import { getApi } from "./api_instance";
import { EarlyPushes } from "./early_pushes";
import { decideExplain } from "./explain";
import { onPush } from "./push_router";
import {
  cancelPatch,
  rebindPatch,
  resultPatch,
  runFailedPatch,
  runStartPatch,
} from "./query_state";
import { requestServerInfo } from "./sessions";
import { changesListedObjects } from "./sql_text";
import { showAlert } from "./ui_actions";

// Running and cancelling the queries of query documents. A run is acknowledged at once with the
// query id; the result comes later as an "SCQueryResult" push that names that id, and goes to the
// open document that started the query.

export const cancelErrorPrefix = "Error while canceling query: ";
export const notStartedText = "The query could not be started: the session is closed";

/** Results that overtook the acknowledgement of their run. */
const early = new EarlyPushes<QueryResultMessage>("results");
/** Ids of the queries this page started; a run started anew leaves its predecessor's behind. */
const started = new Set<string>();
/** Sessions of the started queries that create, drop or alter tables, by query id. */
const changingObjects = new Map<string, string>();

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** Sends the text on a session; resolves with the query id, "" when the back end started none. */
async function startQuery(sessionId: string, query: string): Promise<string> {
  const reply = await early.request(() => getApi().request("CSRunQueryMsg", { sessionId, query }));
  const queryId = reply.queryId;
  if (queryId) started.add(queryId);
  return queryId;
}

/** The query id became known: a result that overtook it is delivered now. */
function acknowledged(queryId: string): void {
  const msg = early.take(queryId);
  if (msg) {
    refreshListedObjects(queryId);
    deliverResult(msg);
  }
}

/**
 * After a run that creates, drops or alters tables, the tree lists what the statements made,
 * failed or not (statements before a failing one may have run), without a manual refresh.
 */
function refreshListedObjects(queryId: string): void {
  const sessionId = changingObjects.get(queryId);
  if (sessionId === undefined) return;
  changingObjects.delete(queryId);
  requestServerInfo(sessionId);
}

/** Runs `text` on the document's session; an empty text is sent as it is. */
export async function runQuery(documentId: string, text: string): Promise<void> {
  const doc = findDocument(documentId);
  if (doc?.type !== DocumentType.Query) return;
  layoutActions.updateDocument(documentId, runStartPatch());
  try {
    const queryId = await startQuery(doc.sessionId, text);
    if (!queryId) {
      layoutActions.updateDocument(documentId, runFailedPatch(notStartedText));
      return;
    }
    layoutActions.updateDocument(documentId, { queryId });
    if (changesListedObjects(text)) changingObjects.set(queryId, doc.sessionId);
    acknowledged(queryId);
  } catch (err) {
    layoutActions.updateDocument(documentId, runFailedPatch(errorText(err)));
  } finally {
    early.dropStray();
  }
}

/** Asks the back end to stop the document's query; the document does not wait for the answer. */
export async function cancelQuery(documentId: string): Promise<void> {
  const doc = findDocument(documentId);
  if (!doc || !isResultDocument(doc)) return;
  layoutActions.updateDocument(documentId, cancelPatch());
  try {
    const reply = await getApi().call("CSCancelQueryMsg", {
      sessionId: doc.sessionId,
      queryId: doc.queryId,
    });
    if (!reply.success) showAlert("Error", cancelErrorPrefix + (reply.errorMessage ?? ""));
  } catch (err) {
    showAlert("Error", cancelErrorPrefix + errorText(err));
  }
}

export function rebindSession(documentId: string, sessionId: string): void {
  const session = useConnectionStore.getState().sessions.find((s) => s.sessionId === sessionId);
  if (session) layoutActions.updateDocument(documentId, rebindPatch(session));
}

/** The statements the back end finds in `text`; null when it cannot split the text. */
async function statementBoundaries(text: string): Promise<StatementBoundary[] | null> {
  try {
    const reply = await getApi().call("CSGetQueryBoundaries", { sql: text });
    return reply.success ? (reply.boundaries ?? []) : null;
  } catch (err) {
    log.warn("statement boundaries", errorText(err));
    return null;
  }
}

/**
 * Explains `text` (the selection, or the whole editor text) on the document's session and opens
 * a plan document for that query; the plan document receives the result like a query document
 * does. Only one statement is explained, inside a transaction that is rolled back.
 */
export async function explainQuery(documentId: string, text: string): Promise<void> {
  const doc = findDocument(documentId);
  if (doc?.type !== DocumentType.Query) return;
  const decision = decideExplain(text, await statementBoundaries(text));
  if (decision.kind === "refuse") {
    showAlert("Explain", decision.message);
    return;
  }
  try {
    const queryId = await startQuery(doc.sessionId, decision.script);
    if (!queryId) {
      showAlert("Error", notStartedText);
      return;
    }
    const plan: QueryPlanDocument = {
      id: newUuid(),
      type: DocumentType.QueryPlan,
      caption: DocumentCaption.QueryPlan,
      persisted: false,
      state: "loading",
      sessionId: doc.sessionId,
      connectionId: doc.connectionId,
      queryId,
      queryResult: null,
    };
    layoutActions.addDocument(plan);
    acknowledged(queryId);
  } catch (err) {
    showAlert("Error", errorText(err));
  } finally {
    early.dropStray();
  }
}

function deliverResult(msg: QueryResultMessage): boolean {
  const queryId = msg.queryId;
  const doc = useLayoutStore
    .getState()
    .documents.find((d) => queryId && isResultDocument(d) && d.queryId === queryId);
  if (!doc) return false;
  const run =
    doc.type === DocumentType.Query
      ? { startedAt: doc.runStartedAt, cancelled: doc.cancelled }
      : { cancelled: false };
  layoutActions.updateDocument(doc.id, resultPatch(msg, run));
  return true;
}

/**
 * "SCQueryResult": the result goes to the first open document that owns the query id. The result
 * of a query this page started but no document owns any more (run again, or closed) is dropped;
 * one that overtook the acknowledgement of its run waits for it; any other belongs to another
 * page of the same back end (which sends every message to every page) and is dropped quietly.
 */
export function onQueryResult(msg: QueryResultMessage): void {
  const queryId = msg.queryId;
  refreshListedObjects(queryId);
  if (deliverResult(msg)) {
    started.delete(queryId);
    return;
  }
  // The document ran another query meanwhile: the older result has no place to go.
  if (started.delete(queryId)) {
    log.debug("result of a superseded query", queryId);
    return;
  }
  if (early.hold(queryId, msg)) return;
  log.debug("result of a query of another page", queryId);
}

export function startQueries(): () => void {
  return onPush("SCQueryResult", onQueryResult);
}
