// Message envelopes and the records of the protocol that the client reads or writes. Field names
// and types mirror the back end's records one to one.

export interface BaseServerMessage {
  messageType: string;
  sourceMessageId: string;
  success: boolean;
  errorMessage?: string;
}

/** A server message with the members of its own record; readers narrow by `messageType`. */
export type ServerMessage = BaseServerMessage & Record<string, unknown>;

export interface WorkspaceInfo {
  gitCommit: string;
  buildDate: string;
  configDirectory: string;
  logFilePath: string;
  favoriteFolders: string[] | null;
  userHomeDirectory: string;
  versionInfo: Record<string, string> | null;
  workspaceId: string;
  operatingSystem: string;
}

export interface UserConfig {
  theme: string;
  showLineNumbers: boolean;
  enableVimMode: boolean;
  defaultExportDirectory: string;
  useNativeMenus: boolean;
  /** The most rows of one query result set; 0 for no limit. Absent in files of older versions. */
  maxResultRows?: number;
  extra: Record<string, unknown> | null;
}

export interface SSHTunnelInfo {
  hostname: string;
  port: string;
  username: string;
  password: string;
  private_key: string;
  pass_phrase: string;
}

export interface Connection {
  id: string;
  database_type: string;
  name: string;
  dsn: string;
  username: string;
  hostname: string;
  port: string;
  password: string;
  initial_database: string;
  ssl_mode: string;
  color: string;
  enable_ssh_tunnelling: boolean;
  ssh_tunnel_info?: SSHTunnelInfo;
  /** Seconds since 1970; absent when never connected. */
  last_connected_at?: number;
  parent_group_id: string;
}

export interface ResourceGroup {
  id: string;
  name: string;
  parentId: string;
}

export interface SessionInfo {
  sessionId: string;
  connectionId: string;
  sessionName: string;
  databaseType: string;
  color: string;
}

export interface Table {
  id: string;
  name: string;
  tableSizeBytes: number;
  fields: Field[] | null;
}

export interface View {
  id: string;
  name: string;
  definition: string;
  fields: Field[] | null;
}

export interface Field {
  id: string;
  name: string;
  type: string;
  /** The table and column a foreign key of this column refers to; absent when it has none. */
  fkTable?: string;
  fkField?: string;
}

export interface DbKey {
  key: string;
  keyType: string;
}

export interface DbKeyGroup {
  prefix: string;
  keys: DbKey[] | null;
}

export interface Database {
  id: string;
  name: string;
  tables: Table[] | null;
  views: View[] | null;
  keyGroups: DbKeyGroup[] | null;
}

export interface ServerInfo {
  databases: Database[] | null;
  exParams: Record<string, unknown> | null;
  success: boolean;
  errorMessage?: string;
}

export interface FileInfo {
  name: string;
  fullPath: string;
  type: "file" | "directory";
  size: number;
  modification_time: number;
  permissions: string;
  isBinary: boolean;
}

export interface Extension {
  id: string;
  name: string;
  description: string;
  author: string;
  version: string;
  enabled: boolean;
  api_version: string;
  configuration: Record<string, string> | null;
}

export interface WorkspaceAction {
  actionName: string;
  data: Record<string, unknown> | null;
}

/** A window command for the desktop shell. */
export interface ShellMsg {
  type: string;
  data: Record<string, unknown>;
}

/**
 * Message types of the window and the log that the client reacts to by name; the back end's
 * own types are those of the protocol map (protocol.ts).
 */
export const MessageTypes = {
  ShellMessage: "ShellMessage",
  ShowAboutDialog: "show_about_dialog",
  DesktopMenuItem: "desktop:menuItem",
  BackendLog: "backendLog",
} as const;

export interface TableColumnType {
  databaseName: string;
}

export interface TableDataSortInfo {
  hasSortInfo: boolean;
  columnName: string;
  /** "ascending", "descending" or "none". */
  sortOrder: string;
}

export interface TableDataRow {
  row: string[];
}

/** One page of a table, pushed as "SCTableDataMsg". */
export interface TableData {
  sessionId: string;
  queryId: string;
  columns: string[] | null;
  columnTypes: TableColumnType[] | null;
  primaryKeys: string[] | null;
  data: TableDataRow[] | null;
  offset: number;
  limit: number;
  totalRows: number;
  success: boolean;
  errorMessage: string;
}

/** One edited row of a save request: the key values that find it and its changed cells. */
export interface UpdateRowInfo {
  pkValues: Record<string, string>;
  colData: Record<string, string>;
}
