import type { Connection, ServerInfo } from "../api/messages";
import type { ColumnInfo, ExportResult, ObjectResult } from "../api/protocol";
import type { QueryResult } from "../api/query_messages";
import type { ConnectionFormValues, FormField } from "./connection_form";
import type { DocumentTypeId } from "./document_types";
import { DocumentType } from "./document_types";
import type { TableDataDocument } from "./table_data";
import type { Rect, TableItem } from "./schema_designer";

export type DocumentState = "normal" | "executing" | "loading" | "saving" | "error";

/** The fields every open document has; each kind adds its own. */
export interface BaseDocument {
  id: string;
  type: DocumentTypeId;
  caption: string;
  persisted: boolean;
  state: DocumentState;
  errorCode?: number;
  errorMessage?: string;
  /** Set on documents that belong to a database session. */
  sessionId?: string;
  connectionId?: string;
  color?: string;
  /**
   * Set on a document brought back from the last run whose connection is not open yet; it
   * comes to life when the connection opens.
   */
  restorePending?: boolean;
  /**
   * Set on a query or text document brought back from the last run whose saved text has not
   * been read yet: the key it is kept under. Its view waits for the text.
   */
  pendingTextKey?: string;
}

/** A document of one kind: the base fields with `type` fixed to the kind's id. */
export type Kind<T extends DocumentTypeId> = Omit<BaseDocument, "type"> & { type: T };

export type WelcomeDocument = Kind<typeof DocumentType.Welcome>;
export type SettingsDocument = Kind<typeof DocumentType.Settings>;
export type DebugDocument = Kind<typeof DocumentType.Debug>;

export interface TextFileDocument extends Kind<typeof DocumentType.TextFile> {
  filePath: string;
  fileContents: string;
  fileMode: string;
  /** The text as last loaded or saved; the document is modified while its text differs. */
  savedContents?: string;
  modified?: boolean;
  /** Created in the client and never saved: saving asks for a path first. */
  untitled?: boolean;
  /** The file is not text (binary content): it is shown but not saved. */
  readOnly?: boolean;
  /** Bytes that are not UTF-8 arrived as replacement characters: saving asks first. */
  lossy?: boolean;
}

export interface HelpDocument extends Kind<typeof DocumentType.Help> {
  filePath: string;
  contents: string;
}

export interface GenericDocument extends Kind<typeof DocumentType.Generic> {
  docType: string;
  data: Record<string, unknown>;
}

/** The New and Edit Connection forms keep their values in the document. */
interface ConnectionFormFields {
  form?: ConnectionFormValues;
  invalidFields?: FormField[];
}

export interface NewConnectionDocument
  extends Kind<typeof DocumentType.NewConnection>, ConnectionFormFields {}

export interface EditConnectionDocument
  extends Kind<typeof DocumentType.EditConnection>, ConnectionFormFields {
  /** A copy of the stored record being edited. */
  connection: Connection;
}

export interface DatabaseInfoDocument extends Kind<typeof DocumentType.DatabaseInfo> {
  sessionId: string;
  connectionId: string;
  databaseType: string;
  color: string;
  serverInfo: ServerInfo | null;
}

export interface ExportDocument extends Kind<typeof DocumentType.Export> {
  sessionId: string;
  connectionId: string;
  tableName: string;
  color: string;
  queryId: string;
  exportResult: ExportResult | null;
  /** Rows written so far while the export runs. */
  rowsWritten?: number;
  /** The output path as the form shows it. */
  filePath?: string;
  /** Set while a cancel has been asked for and the result is still to come. */
  cancelling?: boolean;
}

export interface QueryDocument extends Kind<typeof DocumentType.Query> {
  connectionId: string;
  sessionId: string;
  database_type: string;
  queryId: string;
  color: string;
  query: string;
  errorMessage: string;
  /** 1-based character position of the last error, -1 when there is none. */
  errorPosition: number;
  queryResult: QueryResult | null;
  /** When the last run started (milliseconds of the client's clock). */
  runStartedAt?: number;
  /** Milliseconds from the last run's start to its result, measured by the client. */
  elapsedMs?: number;
  /** The last run was cancelled by the user. */
  cancelled?: boolean;
  horizontalResizerPos: number;
  verticalResizerPos: number;
}

/** The result of a plan explanation; it receives its result like a query document. */
export interface QueryPlanDocument extends Kind<typeof DocumentType.QueryPlan> {
  sessionId: string;
  connectionId: string;
  queryId: string;
  queryResult: QueryResult | null;
  errorPosition?: number;
}

export interface RedisObjectDocument extends Kind<typeof DocumentType.RedisObject> {
  sessionId: string;
  connectionId: string;
  color: string;
  key: string;
  queryId: string;
  objectResult: ObjectResult | null;
}

/** One node of the tree an extension shows in its view. */
export interface ExtensionViewNode {
  type: string;
  props?: Record<string, unknown> | null;
  children?: ExtensionViewNode[] | null;
}

/** A view that an extension's script fills with a tree of simple controls. */
export interface ExtensionViewDocument extends Kind<typeof DocumentType.ExtensionView> {
  extensionId: string;
  /** The id the script chose for the view; its messages name the view by it. */
  viewId: string;
  viewContents: ExtensionViewNode | null;
}

export interface TableSchemaDocument extends Kind<typeof DocumentType.TableSchema> {
  sessionId: string;
  tableName: string;
  lastQueryId: string;
  /** The columns as loaded. */
  columns: ColumnInfo[];
  /** The edited list: a copy of `columns` at first; every column keeps its id. */
  editedColumns: ColumnInfo[];
  /** The "Table Name" box. */
  editedTableName: string;
}

/** The tables of a session drawn as a diagram; see services/schema_designer.ts. */
export interface SchemaDesignerDocument extends Kind<typeof DocumentType.SchemaDesigner> {
  sessionId: string;
  connectionId: string;
  databaseType: string;
  tables: TableItem[];
  notes: unknown[];
  connections: unknown[];
  /** The visible canvas rectangle; null until the view reports it. */
  viewPort: Rect | null;
  /** Raised when the items moved, so that the view measures the canvas again. */
  refreshToken: number;
  /** Whether the automatic layout ran. */
  laidOut: boolean;
}

/** Kinds whose views are not built yet: they carry the base fields only. */
export type PlainDocument = Kind<typeof DocumentType.DataGrid>;

/** Any open document, discriminated by `type`. */
export type AnyDocument =
  | WelcomeDocument
  | SettingsDocument
  | DebugDocument
  | TextFileDocument
  | HelpDocument
  | GenericDocument
  | NewConnectionDocument
  | EditConnectionDocument
  | DatabaseInfoDocument
  | ExportDocument
  | QueryDocument
  | QueryPlanDocument
  | SchemaDesignerDocument
  | TableDataDocument
  | RedisObjectDocument
  | ExtensionViewDocument
  | TableSchemaDocument
  | PlainDocument;

/** The document of one kind, by its type id. */
export type DocumentOf<T extends DocumentTypeId> = Extract<AnyDocument, { type: T }>;

/** The document if it is of the given kind. */
export function ofKind<T extends DocumentTypeId>(
  doc: AnyDocument | undefined,
  type: T,
): DocumentOf<T> | undefined {
  return doc?.type === type ? (doc as DocumentOf<T>) : undefined;
}

/** A change to some fields of a document of one kind; never its id or kind. */
export type DocumentPatch = AnyDocument extends infer D
  ? D extends AnyDocument
    ? Partial<Omit<D, "id" | "type">>
    : never
  : never;

/** What the view of one kind of document receives. */
export interface DocumentViewProps<D extends AnyDocument = AnyDocument> {
  doc: D;
}

/** Documents that receive query results by their `queryId`. */
export type ResultDocument = QueryDocument | QueryPlanDocument;

export function isResultDocument(doc: AnyDocument): doc is ResultDocument {
  return doc.type === DocumentType.Query || doc.type === DocumentType.QueryPlan;
}
