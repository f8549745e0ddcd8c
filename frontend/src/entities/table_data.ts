import type { TableColumnType, TableDataSortInfo } from "../api/messages";
import type { BaseDocument } from "./document";
import type { DocumentType } from "./document_types";

// The table data document: one page of a table or view and the changes the user has made to it
// that are not yet saved.

/** Rows of a page when the table opens. */
export const tablePageSize = 100;
/** The page sizes the user can choose. */
export const tablePageSizes = [100, 500, 1000] as const;

/** A page size the user can choose, or the default one. */
export function validPageSize(n: unknown): number {
  return tablePageSizes.find((s) => s === n) ?? tablePageSize;
}

/** Pending changes of a table page; grid rows are the new rows first, then the data rows. */
export interface TableEdits {
  /** Rows added by the user, not yet saved. */
  newRecordRows: string[][];
  /** Edited copy of a data row, by data-row index. */
  updatedRows: Record<number, string[]>;
  /** Data-row indexes with edits, in edit order. */
  updatedRowIndexes: number[];
  /** For each row marked for deletion, its primary-key values by column. */
  markedForDeletionRowIds: Record<string, string>[];
  toBeDeletedRowIndexes: number[];
}

/** The page shown and what the table looks like. */
export interface TablePage {
  headers: string[];
  columnTypes: TableColumnType[];
  primaryKeys: string[];
  /** Rows of the page; a row is a list of cell texts. */
  data: string[][];
  offset: number;
  limit: number;
  totalRows: number;
}

export interface TableDataDocument extends Omit<BaseDocument, "type">, TableEdits, TablePage {
  type: typeof DocumentType.TableData;
  color: string;
  lastQueryId: string;
  sessionId: string;
  connectionId: string;
  tableName: string;
  /** True for tables, false for views. */
  updatable: boolean;
  sortInfo: TableDataSortInfo;
  /** The SQL condition the rows were asked with; empty for every row. */
  filter: string;
  /** Why the database refused the filter; empty when the page was read. */
  filterError: string;
}

export const noSort: TableDataSortInfo = { hasSortInfo: false, columnName: "", sortOrder: "none" };

export function emptyTableEdits(): TableEdits {
  return {
    newRecordRows: [],
    updatedRows: {},
    updatedRowIndexes: [],
    markedForDeletionRowIds: [],
    toBeDeletedRowIndexes: [],
  };
}
