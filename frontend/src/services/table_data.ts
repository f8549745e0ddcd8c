import type { SessionInfo, TableDataSortInfo } from "../api/messages";
import type { SaveTableChangesFields, TableDataMessage } from "../api/protocol";
import { newUuid } from "../api/uuid";
import { DocumentType } from "../entities/document_types";
import type { TableDataDocument, TableEdits } from "../entities/table_data";
import { emptyTableEdits, noSort, tablePageSize, validPageSize } from "../entities/table_data";
import { useConnectionStore } from "../store/connection_store";
import { findDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import * as edits from "../store/table_edits";
import { log } from "../utils/log";
import { getApi } from "./api_instance";
import { disconnectedText, openNewTextDocument } from "./documents";
import { EarlyPushes } from "./early_pushes";
import { onPush } from "./push_router";
import { refreshTableContentsId } from "./command_registry";
import { registerCommand } from "./commands";
import { notify, showAlert } from "./ui_actions";

// The table data document: opening it, asking for pages, and saving or previewing the changes
// the user made. The bookkeeping of the changes themselves is in store/table_edits.

export const tableDataCaptionSuffix = " - [Data]";
export const changesSqlFileName = "untitled.sql";

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function tableDoc(id: string): TableDataDocument | undefined {
  const doc = findDocument(id);
  return doc?.type === DocumentType.TableData ? doc : undefined;
}

function update(id: string, patch: Partial<TableDataDocument>): void {
  layoutActions.updateDocument(id, patch);
}

export function sessionExists(sessionId: string): boolean {
  return useConnectionStore.getState().sessions.some((s) => s.sessionId === sessionId);
}

/** Database types whose back end saves no table edits: their tables open read-only. */
const readOnlyDatabaseTypes = new Set(["mssql"]);

/** Opens a table (updatable) or a view (not updatable) of a session at its first page. */
export function openTableData(session: SessionInfo, tableName: string, updatable: boolean): void {
  if (!sessionExists(session.sessionId)) {
    showAlert("Error", disconnectedText);
    return;
  }
  // The same table of the same session is shown once: its open tab comes to the front.
  const open = useLayoutStore
    .getState()
    .documents.find(
      (d) =>
        d.type === DocumentType.TableData &&
        d.sessionId === session.sessionId &&
        d.tableName === tableName,
    );
  if (open) {
    layoutActions.activateDocument(open.id);
    return;
  }
  const doc: TableDataDocument = {
    id: newUuid(),
    type: DocumentType.TableData,
    caption: tableName + tableDataCaptionSuffix,
    persisted: false,
    state: "loading",
    color: session.color,
    lastQueryId: "",
    sessionId: session.sessionId,
    connectionId: session.connectionId,
    tableName,
    offset: 0,
    limit: tablePageSize,
    totalRows: 0,
    updatable: updatable && !readOnlyDatabaseTypes.has(session.databaseType),
    headers: [],
    columnTypes: [],
    primaryKeys: [],
    data: [],
    ...emptyTableEdits(),
    sortInfo: noSort,
    filter: "",
    filterError: "",
  };
  layoutActions.addDocument(doc);
  void requestPage(doc.id, noSort, 0);
}

/** What a page request may change besides the sort and the offset. */
export interface PageChoice {
  /** The SQL condition of the rows; the document's current one when absent. */
  filter?: string;
  /** Rows per page; the document's current size when absent. */
  limit?: number;
}

/**
 * Asks for a page; the rows arrive later as "SCTableDataMsg" under the returned query id. The
 * page keeps the document's filter and page size unless `choice` changes them.
 */
export async function requestPage(
  docId: string,
  sortInfo: TableDataSortInfo,
  offset: number,
  choice: PageChoice = {},
): Promise<void> {
  const doc = tableDoc(docId);
  if (!doc) return;
  const filter = (choice.filter ?? doc.filter ?? "").trim();
  const limit = validPageSize(choice.limit ?? doc.limit);
  update(docId, { state: "loading", sortInfo, filter, limit });
  try {
    const reply = await earlyPages.request(() =>
      getApi().request("CSGetTableDataMsg", {
        sessionId: doc.sessionId,
        tableName: doc.tableName,
        sortInfo,
        offset,
        limit,
        filter,
      }),
    );
    const queryId = reply.queryId;
    // The back end answers an unknown session with an empty query id and sends no page.
    if (!queryId) throw new Error(disconnectedText);
    update(docId, { lastQueryId: queryId });
    const early = earlyPages.take(queryId);
    if (early) onTableData(early);
  } catch (err) {
    update(docId, { state: "normal" });
    showAlert("Error", errorText(err));
  } finally {
    earlyPages.dropStray();
  }
}

/** Pages that overtook the answer naming their query id. */
const earlyPages = new EarlyPushes<TableDataMessage>("table pages");

/** Stores a page that arrived for the document that asked for it. */
export function onTableData(msg: TableDataMessage): void {
  const data = msg.data;
  const queryId = data?.queryId ?? "";
  const doc = useLayoutStore
    .getState()
    .documents.find((d) => d.type === DocumentType.TableData && d.lastQueryId === queryId);
  if (!data || !queryId) {
    log.warn("table page without a query id");
    return;
  }
  // A page no document asked for yet may be one whose request is still unanswered; pages of
  // other browser pages (or of closed documents) are none of ours.
  if (!doc) {
    if (!earlyPages.hold(queryId, msg)) log.debug("table page for no open document", queryId);
    return;
  }
  if (!msg.success || !data.success) {
    const error = msg.errorMessage || data.errorMessage;
    if (doc.type === DocumentType.TableData && doc.filter) {
      // A refused filter is shown beside the filter box; no rows are shown for it.
      update(doc.id, { state: "normal", filterError: error, data: [], offset: 0, totalRows: 0 });
      return;
    }
    update(doc.id, { state: "normal" });
    showAlert("Error", error);
    return;
  }
  update(doc.id, {
    state: "normal",
    filterError: "",
    headers: data.columns ?? [],
    data: (data.data ?? []).map((r) => r.row ?? []),
    primaryKeys: data.primaryKeys ?? [],
    columnTypes: data.columnTypes ?? [],
    offset: data.offset,
    limit: data.limit,
    totalRows: data.totalRows,
  });
}

export function registerTableDataPushes(): () => void {
  return onPush("SCTableDataMsg", onTableData);
}

function editDoc(docId: string, change: (doc: TableDataDocument) => Partial<TableEdits>): void {
  const doc = tableDoc(docId);
  if (doc) update(docId, change(doc));
}

export const commitTableEdit = (docId: string, gridRow: number, col: number, text: string) =>
  editDoc(docId, (d) => edits.commitEdit(d, gridRow, col, text));
export const addTableRecord = (docId: string) => editDoc(docId, edits.addRecord);
export const markRowForDeletion = (docId: string, gridRow: number) =>
  editDoc(docId, (d) => edits.markForDeletion(d, gridRow));
export const discardTableChanges = (docId: string) => editDoc(docId, edits.discardChanges);

export function goToPage(docId: string, offset: number): void {
  const doc = tableDoc(docId);
  if (doc) void requestPage(docId, doc.sortInfo, offset);
}

export function sortTable(docId: string, sortInfo: TableDataSortInfo): void {
  const doc = tableDoc(docId);
  if (doc) void requestPage(docId, sortInfo, doc.offset);
}

/** Shows the first page of the rows for which `filter` holds (every row when it is blank). */
export function filterTable(docId: string, filter: string): void {
  const doc = tableDoc(docId);
  if (doc) void requestPage(docId, doc.sortInfo, 0, { filter });
}

/** Changes the rows per page, keeping the first row shown on the page shown. */
export function changePageSize(docId: string, limit: number): void {
  const doc = tableDoc(docId);
  if (!doc) return;
  const size = validPageSize(limit);
  void requestPage(docId, doc.sortInfo, Math.floor(doc.offset / size) * size, { limit: size });
}

function saveMessage(doc: TableDataDocument, showSQL: boolean): SaveTableChangesFields {
  return {
    sessionId: doc.sessionId,
    tableName: doc.tableName,
    columns: doc.headers,
    columnTypes: doc.columnTypes,
    records: doc.newRecordRows,
    updatedRows: edits.buildUpdateList(doc),
    rowIdsToBeDeleted: doc.markedForDeletionRowIds,
    showSQL,
  };
}

/** Saves every pending change; on success the changes are dropped and the page is read again. */
export async function applyTableChanges(docId: string): Promise<void> {
  const doc = tableDoc(docId);
  if (!doc) return;
  update(docId, { state: "saving" });
  try {
    await getApi().request("CSSaveTableChangesMsg", saveMessage(doc, false));
  } catch (err) {
    update(docId, { state: "normal" });
    showAlert("Error", errorText(err));
    return;
  }
  update(docId, { state: "normal", ...edits.discardChanges() });
  notify(appliedText(doc));
  await requestPage(docId, doc.sortInfo, doc.offset);
}

/** What a batch applied, such as "1 inserted, 2 updated, 1 deleted". */
export function appliedText(e: TableEdits): string {
  return (
    `${e.newRecordRows.length} inserted, ${e.updatedRowIndexes.length} updated, ` +
    `${e.markedForDeletionRowIds.length} deleted`
  );
}

/** Opens the SQL that would save the pending changes in a new text document. */
export async function showTableChangesSql(docId: string): Promise<void> {
  const doc = tableDoc(docId);
  if (!doc) return;
  try {
    const reply = await getApi().request("CSSaveTableChangesMsg", saveMessage(doc, true));
    // A preview is answered with the SQL text.
    openNewTextDocument(
      changesSqlFileName,
      reply.messageType === "SCTextResultMsg" ? reply.text : "",
    );
  } catch (err) {
    showAlert("Error", errorText(err));
  }
}

export const refreshDiscardsQuestion =
  "The table has changes that are not applied. Discard them and read the page again?";

/** Reads the active table's page again; pending changes are discarded only when the user agrees. */
export function refreshActiveTable(): void {
  const doc = tableDoc(useLayoutStore.getState().layout.activeDocumentId);
  if (!doc || doc.state !== "normal") return;
  if (edits.hasPendingChanges(doc)) {
    if (!window.confirm(refreshDiscardsQuestion)) return;
    update(doc.id, edits.discardChanges());
  }
  void requestPage(doc.id, doc.sortInfo, doc.offset);
}

export function registerTableDataCommands(): () => void {
  return registerCommand({
    id: refreshTableContentsId,
    name: "Refresh table",
    action: refreshActiveTable,
    showInPalette: false,
  });
}
