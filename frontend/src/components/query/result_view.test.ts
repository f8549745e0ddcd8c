import { describe, expect, it } from "vitest";
import type { QueryResult, QueryResultItem } from "../../api/query_messages";
import type { DocumentState } from "../../entities/document";
import type { ResultSource } from "./result_view";
import {
  cancelledText,
  resultStatus,
  showsFigures,
  columnHeader,
  emptyResultText,
  noResultYetText,
  nullResultText,
  resultArea,
  resultSetLabels,
  rowsAffected,
} from "./result_view";

function set(name: string, rowsAffected: number): QueryResultItem {
  return {
    columns: [name],
    columnTypes: [{ databaseName: "INTEGER" }],
    data: [{ row: ["1"] }],
    rowsAffected,
    success: false,
    errorMessage: "",
    errorPosition: 0,
    errorCode: 0,
  };
}

function result(resultSet: QueryResultItem[] | null): QueryResult {
  return {
    sessionId: "s",
    queryId: "q",
    executionTime: 12,
    success: true,
    errorMessage: "",
    errorPosition: 0,
    errorCode: 0,
    resultSet,
  };
}

function doc(
  state: DocumentState,
  queryResult: QueryResult | null,
  errorMessage = "",
): ResultSource {
  return {
    state,
    queryResult,
    errorMessage,
  };
}

const two = result([set("a", 3), set("b", 7)]);

describe("results area", () => {
  it.each([
    ["an error", doc("error", two, "syntax error"), 0, { kind: "error", message: "syntax error" }],
    ["no result yet", doc("normal", null), 0, { kind: "message", text: noResultYetText }],
    [
      "no result while running",
      doc("loading", null),
      0,
      { kind: "message", text: noResultYetText },
    ],
    ["null sets", doc("normal", result(null)), 0, { kind: "message", text: nullResultText }],
    ["no sets", doc("normal", result([])), 0, { kind: "message", text: emptyResultText }],
  ])("shows %s", (_, d, chosen, shown) => {
    expect(resultArea(d, chosen)).toEqual(shown);
  });

  it.each([
    [0, "a", 0],
    [1, "b", 1],
    // A choice beyond the sets (left from an earlier run) shows the first.
    [2, "a", 0],
    [-1, "a", 0],
  ])("chosen set %d shows column %s", (chosen, column, index) => {
    const area = resultArea(doc("normal", two), chosen);
    expect(area.kind === "grid" && area.set.columns?.[0]).toBe(column);
    expect(area.kind === "grid" && area.index).toBe(index);
  });

  it("keeps showing the result while a new run is executing", () => {
    expect(resultArea(doc("loading", two), 1).kind).toBe("grid");
  });
});

describe("result toolbar", () => {
  it.each([
    [two, 0, 3],
    [two, 1, 7],
    [two, 5, 3],
    [result([]), 0, -1],
    [result(null), 0, -1],
  ])("rows affected of set %#", (r, chosen, rows) => {
    expect(rowsAffected(r, chosen)).toBe(rows);
  });

  it("names the sets from 1", () => {
    expect(resultSetLabels(two)).toEqual(["Result 1", "Result 2"]);
    expect(resultSetLabels(result(null))).toEqual([]);
  });

  it("heads a column with its name and its database type", () => {
    expect(columnHeader(set("id", 0), 0)).toBe("id [INTEGER]");
  });
});

describe("result status", () => {
  const rows = (n: number): QueryResultItem => ({
    ...set("a", 0),
    data: Array.from({ length: n }, (_, i) => ({ row: [String(i)] })),
  });
  const noRows = (affected: number): QueryResultItem => ({
    ...set("a", affected),
    columns: null,
    columnTypes: null,
    data: null,
  });
  it.each([
    ["a SELECT of 20 rows", result([rows(20)]), 0, { kind: "rows", count: 20, text: "20 rows" }],
    ["a SELECT of one row", result([rows(1)]), 0, { kind: "rows", count: 1, text: "1 row" }],
    ["a SELECT of no rows", result([rows(0)]), 0, { kind: "rows", count: 0, text: "0 rows" }],
    ["an UPDATE", result([noRows(3)]), 0, { kind: "affected", count: 3, text: "Rows affected 3" }],
    [
      "the second of two sets",
      result([rows(2), noRows(5)]),
      1,
      { kind: "affected", count: 5, text: "Rows affected 5" },
    ],
    ["no sets", result([]), 0, null],
  ])("%s", (_, r, chosen, expected) => {
    expect(resultStatus(r, chosen)).toEqual(expected);
  });

  it.each([
    ["a result", doc("normal", two), true],
    ["an error beside the last result", doc("error", two, "boom"), false],
    ["a cancelled run", { ...doc("normal", two), cancelled: true }, false],
    ["no result", doc("normal", null), false],
  ])("figures beside %s: %s", (_, d, shown) => {
    expect(showsFigures(d)).toBe(shown);
  });

  it("shows a cancel as a neutral state, not an error", () => {
    expect(resultArea({ ...doc("normal", two), cancelled: true }, 0)).toEqual({
      kind: "cancelled",
      text: cancelledText,
    });
  });

  it.each([
    ["typed", "INTEGER", "a [INTEGER]"],
    ["an expression without a type", "", "a"],
  ])("header of a %s column", (_, type, header) => {
    const s = { ...set("a", 0), columnTypes: [{ databaseName: type }] };
    expect(columnHeader(s, 0)).toBe(header);
  });
});
