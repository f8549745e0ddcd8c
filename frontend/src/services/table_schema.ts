import type { ColumnInfo, TableSchema, TableSchemaMessage } from "../api/protocol";
import { newUuid } from "../api/uuid";
import type { TableSchemaDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { findSession } from "../store/connection_store";
import { findDocument, layoutActions, useLayoutStore } from "../store/layout_store";
import { getApi } from "./api_instance";
import { EarlyPushes } from "./early_pushes";
import { onPush } from "./push_router";
import { showTextBox } from "./ui_actions";

// The table schema document: the columns of a table read from the back end, an edited copy of
// them and the SQL that would turn the one into the other.

export const loadingSchemaText = "Loading table schema...";
export const schemaCaption = (tableName: string) => tableName + " - [Schema]";

const early = new EarlyPushes<TableSchemaMessage>("table schemas");

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function schemaDoc(docId: string): TableSchemaDocument | undefined {
  const doc = findDocument(docId);
  return doc?.type === DocumentType.TableSchema ? doc : undefined;
}

/** Opens a new schema document for a table of a session and asks for its columns. */
export async function openTableSchema(sessionId: string, tableName: string): Promise<void> {
  const doc: TableSchemaDocument = {
    id: newUuid(),
    type: DocumentType.TableSchema,
    caption: schemaCaption(tableName),
    persisted: false,
    state: "loading",
    sessionId,
    connectionId: findSession(sessionId)?.connectionId,
    color: findSession(sessionId)?.color,
    tableName,
    lastQueryId: "",
    columns: [],
    editedColumns: [],
    editedTableName: tableName,
  };
  layoutActions.addDocument(doc);
  try {
    const reply = await early.request(() =>
      getApi().request("CSGetTableSchemaMsg", { sessionId, tableName }),
    );
    layoutActions.updateDocument(doc.id, { lastQueryId: reply.queryId });
    const msg = early.take(reply.queryId);
    if (msg) deliver(msg);
  } catch (err) {
    layoutActions.updateDocument(doc.id, { state: "error", errorMessage: errorText(err) });
    showTextBox("Error", errorText(err));
  } finally {
    early.dropStray();
  }
}

function deliver(msg: TableSchemaMessage): boolean {
  const queryId = msg.data?.queryId ?? "";
  const doc = useLayoutStore
    .getState()
    .documents.find(
      (d): d is TableSchemaDocument =>
        d.type === DocumentType.TableSchema && !!queryId && d.lastQueryId === queryId,
    );
  if (!doc) return false;
  if (!msg.success || !msg.data.success) {
    const error = msg.data?.errorMessage || msg.errorMessage || "";
    layoutActions.updateDocument(doc.id, { state: "error", errorMessage: error });
    showTextBox("Error", error);
    return true;
  }
  const columns = (msg.data.columns ?? []).map((c) => ({ ...c }));
  layoutActions.updateDocument(doc.id, {
    state: "normal",
    columns,
    editedColumns: columns.map((c) => ({ ...c })),
  });
  return true;
}

export function onTableSchema(msg: TableSchemaMessage): void {
  if (deliver(msg)) return;
  early.hold(msg.data?.queryId ?? "", msg);
}

export function renameColumn(docId: string, columnId: string, name: string): void {
  const doc = schemaDoc(docId);
  if (!doc) return;
  layoutActions.updateDocument(docId, {
    editedColumns: doc.editedColumns.map((c) => (c.id === columnId ? { ...c, name } : c)),
  });
}

export function removeColumn(docId: string, columnId: string): void {
  const doc = schemaDoc(docId);
  if (!doc) return;
  layoutActions.updateDocument(docId, {
    editedColumns: doc.editedColumns.filter((c) => c.id !== columnId),
  });
}

function schemaOf(doc: TableSchemaDocument, columns: ColumnInfo[]): TableSchema {
  return { sessionId: doc.sessionId, queryId: "", columns, success: true, errorMessage: "" };
}

/** The request that previews the change from the loaded columns to the edited list. */
export function previewRequest(doc: TableSchemaDocument) {
  return {
    sessionId: doc.sessionId,
    tableName: doc.tableName,
    schema: schemaOf(doc, doc.columns),
    newSchema: schemaOf(doc, doc.editedColumns),
  };
}

export async function previewSchemaSql(docId: string): Promise<void> {
  const doc = schemaDoc(docId);
  if (!doc) return;
  try {
    const reply = await getApi().request("CSGetSchemaChangeSQLPreviewMsg", previewRequest(doc));
    showTextBox("Preview SQL", reply.query || "-- No changes");
  } catch (err) {
    showTextBox("Error", errorText(err));
  }
}

export function registerTableSchemaPushes(): () => void {
  return onPush("SCTableSchemaMsg", onTableSchema);
}
