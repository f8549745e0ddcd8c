import type {
  BaseServerMessage,
  Connection,
  DbKeyGroup,
  Extension,
  FileInfo,
  ResourceGroup,
  ServerInfo,
  SessionInfo,
  TableColumnType,
  TableData,
  TableDataSortInfo,
  UpdateRowInfo,
  UserConfig,
  WorkspaceAction,
  WorkspaceInfo,
} from "./messages";
import type { HistoryItem, QueryResult } from "./query_messages";

// The message protocol between the page and the back end, one to one with the back end's
// message records: for every client message type the fields it sends and the record that
// answers it, and for every type the back end pushes unasked the record it carries. `Api` and
// the push router are typed by these maps, so a field renamed here breaks every reader of it.

// ---- records carried inside messages ----

export interface ColumnInfo {
  id: string;
  name: string;
  type: string;
  defaultValue: string;
}

/** An index of a table: its key columns (or expressions) in key order. */
export interface IndexInfo {
  name: string;
  columns: string[] | null;
  unique: boolean;
  primary: boolean;
}

export interface TableSchema {
  sessionId: string;
  queryId: string;
  columns: ColumnInfo[] | null;
  success: boolean;
  errorMessage: string;
  /** The primary-key columns and the indexes, where the database's adapter reads them. */
  primaryKeys?: string[] | null;
  indexes?: IndexInfo[] | null;
}

export interface ObjectResult {
  sessionId: string;
  queryId: string;
  key: string;
  objectType: string;
  objectSize: number;
  objectTTL: number;
  hashValue: Record<string, string> | null;
  listValue: string[] | null;
  setValue: string[] | null;
  stringValue: string;
  sortedSetValue: Record<string, string> | null;
  bitmapValue: string;
  success: boolean;
  errorMessage: string;
}

export interface ExportResult {
  success: boolean;
  message: string;
  sourceMessageId: string;
  queryId: string;
  totalRows: number;
  /** Milliseconds since 1970-01-01 UTC. */
  startTime: number;
  endTime: number;
  /** Milliseconds. */
  totalTime: number;
  fileName: string;
  filePath: string;
  fileSize: number;
  fileType: string;
}

export interface TextPosition {
  line: number;
  column: number;
  index: number;
}

export interface StatementBoundary {
  start: TextPosition;
  end: TextPosition;
  sql: string;
}

// ---- client requests (the fields after `type` and `messageId`) ----

// eslint-disable-next-line @typescript-eslint/no-empty-object-type
type NoFields = {};

export interface SessionIdFields {
  sessionId: string;
}

export interface ConnectionIdFields {
  connectionId: string;
}

export interface TableNameFields {
  sessionId: string;
  tableName: string;
}

export interface FilePathFields {
  filePath: string;
}

export interface SqlFields {
  sql: string;
}

export interface GetTableDataFields {
  sessionId: string;
  tableName: string;
  sortInfo: TableDataSortInfo;
  offset: number;
  limit: number;
  /** An SQL condition the rows must meet; empty or absent for every row. */
  filter?: string;
}

export interface AddNewRecordsFields {
  sessionId: string;
  tableName: string;
  columns: string[];
  columnTypes: TableColumnType[];
  records: string[][];
  showSQL: boolean;
}

export interface SaveTableChangesFields extends AddNewRecordsFields {
  updatedRows: UpdateRowInfo[];
  rowIdsToBeDeleted: Record<string, string>[];
}

export interface ExportTableDataFields {
  sessionId: string;
  tableName: string;
  filePath: string;
  fileFormat: string;
  showInFileExplorerAfterExport: boolean;
}

export interface TerminalCtlFields {
  terminalId: string;
  action: string;
  data: Record<string, string> | null;
}

export interface TerminalMessageFields {
  terminalId: string;
  message: string;
}

export interface ExtensionIdFields {
  extensionId: string;
}

export interface SetExtensionConfigurationFields {
  extensionId: string;
  configuration: Record<string, string> | null;
}

export interface ExtensionMessageFields {
  extensionId: string;
  data: string;
}

// ---- server records (every one begins with the envelope) ----

/** A reply with nothing but the envelope. */
export type BaseReply = BaseServerMessage;

export interface HandShakeReply extends BaseServerMessage {
  workspaceInfo: WorkspaceInfo;
}
export interface UserConfigReply extends BaseServerMessage {
  userConfig: UserConfig;
}
export interface GetConnectionsReply extends BaseServerMessage {
  connections: Connection[] | null;
  resourceGroups: ResourceGroup[] | null;
}
export interface SaveConnectionReply extends BaseServerMessage {
  connectionId: string;
}
/** Declares its own always-present `success` and `errorMessage`. */
export interface TestConnectionReply extends BaseServerMessage {
  messageType: "SCTestConnectionResult";
  errorMessage: string;
}
export interface OpenConnectionReply extends BaseServerMessage {
  sessionId: string;
}
export interface SessionListReply extends BaseServerMessage {
  sessionInfo: SessionInfo[] | null;
}
export interface ServerInfoMessage extends BaseServerMessage {
  sessionId: string;
  serverInfo: ServerInfo;
}
/** The reply of requests that start work the back end reports on later by push. */
export interface QueryIdReply extends BaseServerMessage {
  queryId: string;
}
export interface QueryResultMessage extends BaseServerMessage {
  data: QueryResult;
  sessionId: string;
  queryId: string;
}
export interface HistoryUpdatedMessage extends BaseServerMessage {
  sessionId: string;
  connectionId: string;
  historyItems: HistoryItem[] | null;
}
export interface HistoryReply extends BaseServerMessage {
  history: HistoryItem[] | null;
}
export interface HistorySearchReply extends BaseServerMessage {
  history: HistoryItem[] | null;
  /** Every matching item, beyond the limit too. */
  total: number;
}
export interface HistoryItemTextReply extends BaseServerMessage {
  historyItemId: string;
  queryContents: string;
}
export interface HistoryItemStarReply extends BaseServerMessage {
  connectionId: string;
  historyItemId: string;
  isStarred: boolean;
}
export interface TableDataMessage extends BaseServerMessage {
  data: TableData;
}
export interface TableSchemaMessage extends BaseServerMessage {
  data: TableSchema;
}
export interface ObjectResultMessage extends BaseServerMessage {
  data: ObjectResult;
}
export interface QueryTextReply extends BaseServerMessage {
  query: string;
}
export interface TextReply extends BaseServerMessage {
  messageType: "SCTextResultMsg";
  text: string;
}
/** Declares its own always-present `success` and `errorMessage`. */
export interface TableChangesResult extends BaseServerMessage {
  messageType: "SCTableChangesResult";
  errorMessage: string;
  queryId: string;
  sessionId: string;
}
/** A change request's answer: the SQL of a preview, or the outcome of applying the changes. */
export type TableChangesReply = TextReply | TableChangesResult;
export interface ServerKeysMessage extends BaseServerMessage {
  sessionId: string;
  data: DbKeyGroup[] | null;
  /** The listing was cut at its key limit (absent when it was not). */
  truncated?: boolean;
}
export interface OpenStaticFileReply extends BaseServerMessage {
  filePath: string;
  fileContents: string;
}
export interface StaticFileInfoReply extends BaseServerMessage {
  filePath: string;
  fileInfo: FileInfo;
}
export interface FolderInfoReply extends BaseServerMessage {
  data: FileInfo[] | null;
}
export interface FileDroppedMessage extends BaseServerMessage {
  files: FileInfo[] | null;
}
export interface SnapshotText {
  key: string;
  text: string;
}
export interface SessionSnapshotReply extends BaseServerMessage {
  /** The saved layout as JSON text; empty when none was saved. */
  state: string;
  texts: SnapshotText[] | null;
  /** Set when a saved layout could not be read and was set aside. */
  notice: string;
}
export interface ShellExecuteReply extends BaseServerMessage {
  stdout: string;
  stderr: string;
}
export interface QueryBoundariesReply extends BaseServerMessage {
  /** Absent when the text could not be split; null when it holds no statement. */
  boundaries?: StatementBoundary[] | null;
}
export interface TerminalDataMessage extends BaseServerMessage {
  terminalId: string;
  data: string;
}
export interface ExtensionListReply extends BaseServerMessage {
  extensions: Extension[] | null;
}
export interface ExtensionMessage extends BaseServerMessage {
  extensionId: string;
  type: string;
  data: Record<string, unknown> | null;
}
export interface WorkspaceActionMessage extends BaseServerMessage {
  action: WorkspaceAction;
}
export interface ExportResultMessage extends BaseServerMessage {
  exportResult: ExportResult;
}
/** How far a running export has come: rows written to its file so far. */
export interface ExportProgressMessage extends BaseServerMessage {
  sessionId: string;
  queryId: string;
  rowsWritten: number;
}

/** A menu item chosen in the desktop window's native menu; sent by the window, not the back end. */
export interface DesktopMenuItemMessage extends BaseServerMessage {
  messageType: "desktop:menuItem";
  data?: { menuItemId?: unknown };
}

// ---- the maps ----

/** Every client message type: the fields it sends and the record that answers it. */
export interface Requests {
  CSHandShakeMsg: { fields: NoFields; reply: HandShakeReply };
  CSGetUserConfigMsg: { fields: NoFields; reply: UserConfigReply };
  CSSaveUserConfigMsg: { fields: { userConfig: UserConfig }; reply: BaseReply };
  CSGetConnectionsMsg: { fields: NoFields; reply: GetConnectionsReply };
  CSSaveConnectionMsg: {
    fields: { connection: Connection; connectAfterSave: boolean };
    reply: SaveConnectionReply;
  };
  CSDeleteConnectionMsg: { fields: ConnectionIdFields; reply: never };
  CSSaveResourceGroupsMsg: { fields: { resourceGroups: ResourceGroup[] }; reply: never };
  CSTestConnectionMsg: { fields: { connection: Connection }; reply: TestConnectionReply };
  CSOpenConnectionMsg: { fields: ConnectionIdFields; reply: OpenConnectionReply };
  CSCloseSessionMsg: { fields: SessionIdFields; reply: BaseReply };
  CSGetSessionsMsg: { fields: NoFields; reply: SessionListReply };
  CSGetServerInfoMsg: { fields: SessionIdFields; reply: ServerInfoMessage };
  CSRunQueryMsg: { fields: { sessionId: string; query: string }; reply: QueryIdReply };
  CSCancelQueryMsg: { fields: { sessionId: string; queryId: string }; reply: QueryIdReply };
  CSGetSQLHistoryOfConnectionMsg: { fields: ConnectionIdFields; reply: HistoryReply };
  /** Answered under the `sourceMessageId` the request names, not under its `messageId`. */
  CSToggleHistoryItemStarMsg: {
    fields: { connectionId: string; historyItemId: string; sourceMessageId: string };
    reply: HistoryItemStarReply;
  };
  /** A connection's items matching the search, newest first, at most `limit` (1..1000). */
  CSSearchSQLHistoryMsg: {
    fields: { connectionId: string; search: string; starredOnly: boolean; limit: number };
    reply: HistorySearchReply;
  };
  /** The whole text of one history item, also of one longer than the list keeps. */
  CSGetHistoryItemTextMsg: {
    fields: { connectionId: string; historyItemId: string };
    reply: HistoryItemTextReply;
  };
  CSGetTableDataMsg: { fields: GetTableDataFields; reply: QueryIdReply };
  CSGetTableSchemaMsg: { fields: TableNameFields; reply: QueryIdReply };
  CSGetObjectMsg: { fields: { sessionId: string; key: string }; reply: QueryIdReply };
  CSGetSchemaChangeSQLPreviewMsg: {
    fields: TableNameFields & { schema: TableSchema; newSchema: TableSchema };
    reply: QueryTextReply;
  };
  CSSaveTableChangesMsg: { fields: SaveTableChangesFields; reply: TableChangesReply };
  CSAddNewRecordsToTableMsg: { fields: AddNewRecordsFields; reply: TableChangesReply };
  CSExportTableDataMsg: { fields: ExportTableDataFields; reply: QueryIdReply };
  CSRescanSessionKeys: { fields: SessionIdFields; reply: BaseReply };
  CSFormatSQL: { fields: SqlFields; reply: TextReply };
  CSGetQueryBoundaries: { fields: SqlFields; reply: QueryBoundariesReply };
  CSOpenStaticFileMsg: {
    fields: FilePathFields & { readBase64: boolean };
    reply: OpenStaticFileReply;
  };
  CSSaveStaticFileMsg: { fields: FilePathFields & { fileContents: string }; reply: BaseReply };
  CSGetStaticFileInfoMsg: { fields: FilePathFields; reply: StaticFileInfoReply };
  CSGetFilesInFolderMsg: {
    fields: { folder: string; includeHidden: boolean; onlyFolders: boolean };
    reply: FolderInfoReply;
  };
  CSModifyWorkspaceConfigMsg: { fields: { favoriteFolders: string[] }; reply: BaseReply };
  CSSaveSessionSnapshotMsg: {
    fields: { state: string; texts: SnapshotText[]; keep: string[] };
    reply: BaseReply;
  };
  /** With `keys`, only the texts of those keys come with the layout. */
  CSGetSessionSnapshotMsg: { fields: { keys?: string[] }; reply: SessionSnapshotReply };
  CSShellExecuteMsg: { fields: { command: string }; reply: ShellExecuteReply };
  CSOpenDataDirectory: { fields: NoFields; reply: never };
  /** The outcome arrives as the workspace action "SelfUpdateFinished" or "SelfUpdateFailed". */
  CSSelfUpdate: { fields: NoFields; reply: never };
  CSSetupSampleDatabase: { fields: NoFields; reply: BaseReply };
  CSSendFeedback: { fields: { feedbackType: string; message: string }; reply: BaseReply };
  CSGetExtensionListMsg: { fields: NoFields; reply: ExtensionListReply };
  CSToggleExtensionMsg: { fields: ExtensionIdFields; reply: BaseReply };
  CSSetExtensionConfigurationMsg: { fields: SetExtensionConfigurationFields; reply: never };
  /** `fileContents` is the extension's web script. */
  CSGetExtensionScriptMsg: { fields: ExtensionIdFields; reply: OpenStaticFileReply };
  /** The script's messages arrive as "SCExtensionMessage" pushes. */
  CSRunExtensionScriptMsg: { fields: ExtensionIdFields; reply: never };
  CSExtensionMessage: { fields: ExtensionMessageFields; reply: never };
  CSTerminalCtl: { fields: TerminalCtlFields; reply: never };
  CSTerminalMessage: { fields: TerminalMessageFields; reply: never };
}

/** Every type the back end sends without being asked, and the record it carries. */
export interface Pushes {
  SCQueryResult: QueryResultMessage;
  SCSQLHistoryUpdatedMsg: HistoryUpdatedMessage;
  SCTableDataMsg: TableDataMessage;
  SCTableSchemaMsg: TableSchemaMessage;
  SCObjectResultMsg: ObjectResultMessage;
  SCTableChangesResult: TableChangesResult;
  /** Also sent after the session list, under the id of the sessions request. */
  SCServerInfoMsg: ServerInfoMessage;
  SCServerKeysResult: ServerKeysMessage;
  SCFileDropped: FileDroppedMessage;
  SCWorkspaceAction: WorkspaceActionMessage;
  SCExportResultMsg: ExportResultMessage;
  SCExportProgressMsg: ExportProgressMessage;
  SCTerminalDataMessage: TerminalDataMessage;
  SCExtensionMessage: ExtensionMessage;
}

export type RequestType = keyof Requests;

/** Every client message type at run time; the type check holds it equal to the map's keys. */
export const requestTypes = [
  "CSSelfUpdate",
  "CSHandShakeMsg",
  "CSGetUserConfigMsg",
  "CSSaveUserConfigMsg",
  "CSGetConnectionsMsg",
  "CSSaveConnectionMsg",
  "CSDeleteConnectionMsg",
  "CSSaveResourceGroupsMsg",
  "CSTestConnectionMsg",
  "CSOpenConnectionMsg",
  "CSCloseSessionMsg",
  "CSGetSessionsMsg",
  "CSGetServerInfoMsg",
  "CSRunQueryMsg",
  "CSCancelQueryMsg",
  "CSGetSQLHistoryOfConnectionMsg",
  "CSToggleHistoryItemStarMsg",
  "CSSearchSQLHistoryMsg",
  "CSGetHistoryItemTextMsg",
  "CSGetTableDataMsg",
  "CSGetTableSchemaMsg",
  "CSGetObjectMsg",
  "CSGetSchemaChangeSQLPreviewMsg",
  "CSSaveTableChangesMsg",
  "CSAddNewRecordsToTableMsg",
  "CSExportTableDataMsg",
  "CSRescanSessionKeys",
  "CSFormatSQL",
  "CSGetQueryBoundaries",
  "CSOpenStaticFileMsg",
  "CSSaveStaticFileMsg",
  "CSGetStaticFileInfoMsg",
  "CSGetFilesInFolderMsg",
  "CSModifyWorkspaceConfigMsg",
  "CSSaveSessionSnapshotMsg",
  "CSGetSessionSnapshotMsg",
  "CSShellExecuteMsg",
  "CSOpenDataDirectory",
  "CSSetupSampleDatabase",
  "CSSendFeedback",
  "CSGetExtensionListMsg",
  "CSToggleExtensionMsg",
  "CSSetExtensionConfigurationMsg",
  "CSGetExtensionScriptMsg",
  "CSRunExtensionScriptMsg",
  "CSExtensionMessage",
  "CSTerminalCtl",
  "CSTerminalMessage",
] as const satisfies readonly RequestType[];
export type PushType = keyof Pushes;
export type RequestFields<T extends RequestType> = Requests[T]["fields"];
export type ReplyOf<T extends RequestType> = Requests[T]["reply"];
/** The client message types that are answered. */
export type AnsweredType = {
  [T in RequestType]: [ReplyOf<T>] extends [never] ? never : T;
}[RequestType];
/** Optional arguments for requests without fields, required ones otherwise. */
export type FieldsArg<T extends RequestType> =
  NoFields extends RequestFields<T> ? [fields?: RequestFields<T>] : [fields: RequestFields<T>];
