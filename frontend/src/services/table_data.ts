import type { SessionInfo } from "../api/messages";
import { newUuid } from "../api/uuid";
import { DocumentType } from "../entities/document_types";
import { layoutActions } from "../store/layout_store";

// Opening a table's rows in a table data document.

/** Adds a table data document for a table (`updatable`) or a view, waiting for its first page. */
export function openTableData(session: SessionInfo, tableName: string, updatable: boolean): void {
  layoutActions.addDocument({
    id: newUuid(),
    type: DocumentType.TableData,
    caption: tableName,
    persisted: false,
    state: "loading",
    color: session.color,
    lastQueryId: "",
    sessionId: session.sessionId,
    connectionId: session.connectionId,
    tableName,
    offset: 0,
    limit: 100,
    totalRows: 0,
    updatable,
    headers: [],
    columnTypes: [],
    primaryKeys: [],
    data: [],
    newRecordRows: [],
    updatedRows: {},
    updatedRowIndexes: [],
    markedForDeletionRowIds: [],
    toBeDeletedRowIndexes: [],
    sortInfo: { hasSortInfo: false, columnName: "", sortOrder: "ascending" },
  });
}
