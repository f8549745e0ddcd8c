import type { QueryResult, QueryResultItem } from "../../api/query_messages";
import type { ResultDocument } from "../../entities/document";

// What the results area of a query document shows, chosen from the document alone.

export const noResultYetText = "Your query results will appear here";
export const nullResultText = "Result set is empty";
export const emptyResultText = "Your query returned no results";
export const cancelledText = "Query cancelled";

/** What the results area reads of a document. */
export type ResultSource = Pick<ResultDocument, "state" | "errorMessage" | "queryResult"> & {
  cancelled?: boolean;
};

export type ResultArea =
  | { kind: "error"; message: string }
  | { kind: "message"; text: string }
  | { kind: "cancelled"; text: string }
  | { kind: "grid"; set: QueryResultItem; index: number };

export function resultOf(doc: ResultSource): QueryResult | null {
  return doc.queryResult;
}

/** The index of the set shown: the chosen one, or the first when the choice is out of range. */
export function shownSetIndex(result: QueryResult | null, chosen: number): number {
  const count = result?.resultSet?.length ?? 0;
  return chosen >= 0 && chosen < count ? chosen : 0;
}

export function resultArea(doc: ResultSource, chosen: number): ResultArea {
  if (doc.state === "error") return { kind: "error", message: doc.errorMessage ?? "" };
  if (doc.cancelled && doc.state === "normal") return { kind: "cancelled", text: cancelledText };
  const result = resultOf(doc);
  if (!result) return { kind: "message", text: noResultYetText };
  if (result.resultSet === null || result.resultSet === undefined) {
    return { kind: "message", text: nullResultText };
  }
  if (result.resultSet.length === 0) return { kind: "message", text: emptyResultText };
  const index = shownSetIndex(result, chosen);
  return { kind: "grid", set: result.resultSet[index] ?? result.resultSet[0]!, index };
}

/** "Rows affected" of the shown set; -1 when the result has no sets. */
export function rowsAffected(result: QueryResult, chosen: number): number {
  const sets = result.resultSet ?? [];
  return sets[shownSetIndex(result, chosen)]?.rowsAffected ?? -1;
}

/** Entries of the result-set selector: "Result 1", "Result 2", and so on. */
export function resultSetLabels(result: QueryResult): string[] {
  return (result.resultSet ?? []).map((_, i) => `Result ${i + 1}`);
}

/**
 * A column header: the name, a space and the type's database name in square brackets; a column
 * without a type name (an expression, in SQLite) shows its name alone.
 */
export function columnHeader(set: QueryResultItem, col: number): string {
  const name = set.columns?.[col] ?? "";
  const type = set.columnTypes?.[col]?.databaseName ?? "";
  return type ? `${name} [${type}]` : name;
}

/** Whether the toolbar of a result shows figures: not beside an error or a cancel. */
export function showsFigures(doc: ResultSource): boolean {
  return doc.state === "normal" && !doc.cancelled && resultOf(doc) !== null;
}

/**
 * The count of the shown set: for a set with columns the number of its rows ("20 rows"), for a
 * statement without rows the rows it affected ("Rows affected 3"); null without any set.
 */
export function resultStatus(
  result: QueryResult,
  chosen: number,
): { kind: "rows" | "affected"; count: number; text: string } | null {
  const set = (result.resultSet ?? [])[shownSetIndex(result, chosen)];
  if (!set) return null;
  if ((set.columns?.length ?? 0) > 0) {
    const count = set.data?.length ?? 0;
    return { kind: "rows", count, text: `${count} ${count === 1 ? "row" : "rows"}` };
  }
  const count = set.rowsAffected;
  return { kind: "affected", count, text: `Rows affected ${count}` };
}

/** The full text of a cell of a set; "" outside the set. */
export function cellValue(set: QueryResultItem, row: number, col: number): string {
  return set.data?.[row]?.row?.[col] ?? "";
}
