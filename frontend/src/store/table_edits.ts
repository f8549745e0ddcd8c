import type { TableDataSortInfo, UpdateRowInfo } from "../api/messages";
import type { TableEdits, TablePage } from "../entities/table_data";
import { emptyTableEdits } from "../entities/table_data";

// Pure bookkeeping of a table page's pending changes, paging and sorting. Every function takes the
// document's current fields and returns the fields that change.

type EditedPage = TableEdits & Pick<TablePage, "headers" | "primaryKeys" | "data">;

export function hasPendingChanges(e: TableEdits): boolean {
  return (
    e.newRecordRows.length > 0 ||
    e.updatedRowIndexes.length > 0 ||
    e.markedForDeletionRowIds.length > 0
  );
}

/** The data-row index of a grid row, or -1 for a new row. */
export function dataRowIndex(e: TableEdits, gridRow: number): number {
  const d = gridRow - e.newRecordRows.length;
  return d >= 0 ? d : -1;
}

/** The cells of a grid row as they stand now: a new row, an edited copy or the stored row. */
export function gridRowCells(e: EditedPage, gridRow: number): string[] {
  const d = dataRowIndex(e, gridRow);
  if (d < 0) return e.newRecordRows[gridRow] ?? [];
  return e.updatedRows[d] ?? e.data[d] ?? [];
}

export type RowKind = "new" | "edited" | "deleted";

export function rowKind(e: TableEdits, gridRow: number): RowKind | undefined {
  const d = dataRowIndex(e, gridRow);
  if (d < 0) return "new";
  if (e.toBeDeletedRowIndexes.includes(d)) return "deleted";
  if (e.updatedRows[d]) return "edited";
  return undefined;
}

/** Whether a data row of the grid holds an edited copy. */
export function isEditedRow(e: TableEdits, gridRow: number): boolean {
  const d = dataRowIndex(e, gridRow);
  return d >= 0 && e.updatedRows[d] !== undefined;
}

/** Sets one cell of a grid row to a new text. */
export function commitEdit(
  e: EditedPage,
  gridRow: number,
  col: number,
  value: string,
): Partial<TableEdits> {
  const d = dataRowIndex(e, gridRow);
  if (d < 0) {
    const newRecordRows = e.newRecordRows.map((row, i) =>
      i === gridRow ? row.map((cell, c) => (c === col ? value : cell)) : row,
    );
    return { newRecordRows };
  }
  const stored = e.data[d];
  if (!stored) return {};
  const copy = e.updatedRows[d];
  if (!copy) {
    if (stored[col] === value) return {};
    return {
      updatedRows: { ...e.updatedRows, [d]: stored.map((cell, c) => (c === col ? value : cell)) },
      updatedRowIndexes: [...e.updatedRowIndexes, d],
    };
  }
  const edited = copy.map((cell, c) => (c === col ? value : cell));
  if (edited.every((cell, c) => cell === stored[c])) {
    const updatedRows = { ...e.updatedRows };
    delete updatedRows[d];
    return { updatedRows, updatedRowIndexes: e.updatedRowIndexes.filter((i) => i !== d) };
  }
  return { updatedRows: { ...e.updatedRows, [d]: edited } };
}

/** Appends a new row of empty cells. */
export function addRecord(e: EditedPage): Partial<TableEdits> {
  return { newRecordRows: [...e.newRecordRows, e.headers.map(() => "")] };
}

function keyValues(e: EditedPage, stored: readonly string[]): Record<string, string> {
  const values: Record<string, string> = {};
  for (const pk of e.primaryKeys) {
    const c = e.headers.indexOf(pk);
    values[pk] = c >= 0 ? (stored[c] ?? "") : "";
  }
  return values;
}

/** Marks the data row under a grid row for deletion; new rows and marked rows are left alone. */
export function markForDeletion(e: EditedPage, gridRow: number): Partial<TableEdits> {
  const d = dataRowIndex(e, gridRow);
  const stored = e.data[d];
  if (d < 0 || !stored || e.toBeDeletedRowIndexes.includes(d)) return {};
  return {
    markedForDeletionRowIds: [...e.markedForDeletionRowIds, keyValues(e, stored)],
    toBeDeletedRowIndexes: [...e.toBeDeletedRowIndexes, d],
  };
}

/** One entry per edited row: its key values and the cells that differ from the stored row. */
export function buildUpdateList(e: EditedPage): UpdateRowInfo[] {
  const list: UpdateRowInfo[] = [];
  for (const d of e.updatedRowIndexes) {
    const stored = e.data[d];
    const edited = e.updatedRows[d];
    if (!stored || !edited) continue;
    const colData: Record<string, string> = {};
    e.headers.forEach((name, c) => {
      if (edited[c] !== stored[c]) colData[name] = edited[c] ?? "";
    });
    list.push({ pkValues: keyValues(e, stored), colData });
  }
  return list;
}

export function discardChanges(): TableEdits {
  return emptyTableEdits();
}

/** The text of the bottom toolbar. */
export function rowsText(p: Pick<TablePage, "offset" | "limit" | "totalRows">): string {
  const last = Math.min(p.offset + p.limit, p.totalRows);
  return `Rows ${p.offset + 1}..${last} of ${p.totalRows}`;
}

export function lastPageOffset(totalRows: number, limit: number): number {
  const offset =
    totalRows % limit === 0 ? totalRows - limit : Math.floor(totalRows / limit) * limit;
  return Math.max(0, offset);
}

export interface PageButton {
  offset: number;
  enabled: boolean;
}

export interface PageButtons {
  first: PageButton;
  previous: PageButton;
  refresh: PageButton;
  next: PageButton;
  last: PageButton;
}

export function pageButtons(p: Pick<TablePage, "offset" | "limit" | "totalRows">): PageButtons {
  const atStart = p.offset <= 0;
  const atEnd = p.offset + p.limit >= p.totalRows;
  return {
    first: { offset: 0, enabled: !atStart },
    previous: { offset: Math.max(0, p.offset - p.limit), enabled: !atStart },
    refresh: { offset: p.offset, enabled: true },
    next: { offset: p.offset + p.limit, enabled: !atEnd },
    last: { offset: lastPageOffset(p.totalRows, p.limit), enabled: !atEnd },
  };
}

/** Sort after a click on a column's header: ascending, or the other way round when sorted by it. */
export function nextSort(current: TableDataSortInfo, column: string): TableDataSortInfo {
  const sameColumn = current.hasSortInfo && current.columnName === column;
  const ascending = !(sameColumn && current.sortOrder === "ascending");
  return {
    hasSortInfo: true,
    columnName: column,
    sortOrder: ascending ? "ascending" : "descending",
  };
}
