// Records of running queries and of the query history, as the back end sends them.

import type { TableColumnType } from "./messages";

export interface QueryResultRow {
  /** Cell texts, one per column; "\u0000" is NULL, a leading "\u0001" marks binary data. */
  row: string[];
}

export interface QueryResultItem {
  columns: string[] | null;
  columnTypes: TableColumnType[] | null;
  data: QueryResultRow[] | null;
  rowsAffected: number;
  success: boolean;
  errorMessage: string;
  errorPosition: number;
  errorCode: number;
  /** Present and true when the set was cut at the row limit ("maxResultRows"): more rows followed. */
  truncated?: boolean;
}

export interface QueryResult {
  sessionId: string;
  queryId: string;
  /** Milliseconds. */
  executionTime: number;
  success: boolean;
  errorMessage: string;
  /** 1-based character position of the error in the SQL text, 0 when the server gave none. */
  errorPosition: number;
  errorCode: number;
  /** Null when the run failed before any result; empty for a run without result sets. */
  resultSet: QueryResultItem[] | null;
}

export interface HistoryItem {
  id: string;
  connectionId: string;
  queryContents: string;
  queryExcerpt: string;
  contentsOnDisk: boolean;
  checksum: number;
  /** RFC 3339 text. */
  lastExecutionTime: string;
  isStarred: boolean;
}
