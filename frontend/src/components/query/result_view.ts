import type { QueryResult, QueryResultItem } from "../../api/query_messages";
import type { ResultDocument } from "../../entities/document";

// What the results area of a query document shows, chosen from the document alone.

export const noResultYetText = "Your query results will appear here";
export const nullResultText = "Result set is empty";
export const emptyResultText = "Your query returned no results";

/** What the results area reads of a document. */
export type ResultSource = Pick<ResultDocument, "state" | "errorMessage" | "queryResult">;

export type ResultArea =
  | { kind: "error"; message: string }
  | { kind: "message"; text: string }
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

/**
 * The notice beside the row count when the shown set was cut at the row limit, e.g. "Showing the
 * first 1,000,000 rows"; null for a complete set.
 */
export function truncationNotice(result: QueryResult, chosen: number): string | null {
  const set = (result.resultSet ?? [])[shownSetIndex(result, chosen)];
  if (!set?.truncated) return null;
  const count = set.data?.length ?? 0;
  return `Showing the first ${count.toLocaleString("en-US")} rows`;
}

/** Entries of the result-set selector: "Result 1", "Result 2", and so on. */
export function resultSetLabels(result: QueryResult): string[] {
  return (result.resultSet ?? []).map((_, i) => `Result ${i + 1}`);
}

/** A column header: the name, a space and the type's database name in square brackets. */
export function columnHeader(set: QueryResultItem, col: number): string {
  const name = set.columns?.[col] ?? "";
  return `${name} [${set.columnTypes?.[col]?.databaseName ?? ""}]`;
}

/** The full text of a cell of a set; "" outside the set. */
export function cellValue(set: QueryResultItem, row: number, col: number): string {
  return set.data?.[row]?.row?.[col] ?? "";
}
