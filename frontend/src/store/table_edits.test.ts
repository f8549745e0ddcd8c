import { describe, expect, it } from "vitest";
import { emptyTableEdits } from "../entities/table_data";
import {
  addRecord,
  buildUpdateList,
  commitEdit,
  gridRowCells,
  hasPendingChanges,
  isEditedRow,
  lastPageOffset,
  markForDeletion,
  nextSort,
  pageButtons,
  rowKind,
  rowsText,
} from "./table_edits";

function page(primaryKeys = ["id"]) {
  return {
    ...emptyTableEdits(),
    headers: ["id", "name", "pop"],
    primaryKeys,
    data: [
      ["7", "Oslo", "700000"],
      ["8", "Bergen", "\u0000"],
    ],
  };
}

type Page = ReturnType<typeof page>;

/** Applies a list of steps, each returning the fields that change. */
function apply(start: Page, ...steps: ((p: Page) => Partial<Page>)[]): Page {
  return steps.reduce((p, step) => ({ ...p, ...step(p) }), start);
}

describe("committing edits", () => {
  it("edits a data row, then reverting it drops the row from the edited rows", () => {
    const edited = apply(page(), (p) => commitEdit(p, 0, 1, "Kristiania"));
    expect(edited.updatedRowIndexes).toEqual([0]);
    expect(edited.updatedRows[0]).toEqual(["7", "Kristiania", "700000"]);
    expect(hasPendingChanges(edited)).toBe(true);
    expect(rowKind(edited, 0)).toBe("edited");

    const reverted = apply(edited, (p) => commitEdit(p, 0, 1, "Oslo"));
    expect(reverted.updatedRowIndexes).toEqual([]);
    expect(reverted.updatedRows).toEqual({});
    expect(hasPendingChanges(reverted)).toBe(false);
    expect(rowKind(reverted, 0)).toBeUndefined();
  });

  it("keeps a row edited while another of its cells still differs", () => {
    const p = apply(
      page(),
      (p) => commitEdit(p, 1, 1, "Bjørgvin"),
      (p) => commitEdit(p, 1, 2, "285000"),
      (p) => commitEdit(p, 1, 1, "Bergen"),
    );
    expect(p.updatedRowIndexes).toEqual([1]);
    expect(p.updatedRows[1]).toEqual(["8", "Bergen", "285000"]);
  });

  it("ignores an edit to the stored value", () => {
    const p = apply(page(), (p) => commitEdit(p, 1, 2, "\u0000"));
    expect(hasPendingChanges(p)).toBe(false);
  });

  it("edits a new row in place and maps later grid rows to data rows", () => {
    const p = apply(
      page(),
      addRecord,
      (p) => commitEdit(p, 0, 1, "Tromsø"),
      (p) => commitEdit(p, 2, 1, "Trondheim"),
    );
    expect(p.newRecordRows).toEqual([["", "Tromsø", ""]]);
    expect(p.updatedRowIndexes).toEqual([1]);
    expect(gridRowCells(p, 0)).toEqual(["", "Tromsø", ""]);
    expect(gridRowCells(p, 2)).toEqual(["8", "Trondheim", "\u0000"]);
    expect(rowKind(p, 0)).toBe("new");
  });
});

describe("the update list", () => {
  it("holds the key values and only the changed column", () => {
    const p = apply(page(), (p) => commitEdit(p, 0, 2, "709000"));
    expect(buildUpdateList(p)).toEqual([{ pkValues: { id: "7" }, colData: { pop: "709000" } }]);
  });

  it("keeps the edit order and sends the NULL marker as it is", () => {
    const p = apply(
      page(["id", "name"]),
      (p) => commitEdit(p, 1, 2, "1"),
      (p) => commitEdit(p, 0, 2, "\u0000"),
    );
    expect(buildUpdateList(p)).toEqual([
      { pkValues: { id: "8", name: "Bergen" }, colData: { pop: "1" } },
      { pkValues: { id: "7", name: "Oslo" }, colData: { pop: "\u0000" } },
    ]);
  });
});

describe("marking for deletion", () => {
  it("marks data row 0 when two new rows are shown above it", () => {
    const p = apply(page(), addRecord, addRecord, (p) => markForDeletion(p, 2));
    expect(p.toBeDeletedRowIndexes).toEqual([0]);
    expect(p.markedForDeletionRowIds).toEqual([{ id: "7" }]);
    expect(rowKind(p, 2)).toBe("deleted");
    expect(rowKind(p, 3)).toBeUndefined();
  });

  it("keeps the edited copy of a row marked afterwards", () => {
    const p = apply(
      page(),
      (p) => commitEdit(p, 0, 1, "Kristiania"),
      (p) => markForDeletion(p, 0),
    );
    expect(rowKind(p, 0)).toBe("deleted");
    expect(isEditedRow(p, 0)).toBe(true);
    expect(gridRowCells(p, 0)).toEqual(["7", "Kristiania", "700000"]);
  });

  it.each([
    ["a new row", 0],
    ["a row beyond the page", 9],
  ])("does nothing for %s", (_name, gridRow) => {
    const p = apply(page(), addRecord, (p) => markForDeletion(p, gridRow));
    expect(p.toBeDeletedRowIndexes).toEqual([]);
    expect(p.markedForDeletionRowIds).toEqual([]);
  });

  it("marks a row once however often it is asked", () => {
    const p = apply(
      page(),
      (p) => markForDeletion(p, 1),
      (p) => markForDeletion(p, 1),
    );
    expect(p.markedForDeletionRowIds).toEqual([{ id: "8" }]);
  });
});

describe("paging", () => {
  it.each([
    // totalRows, offset, text, first/prev enabled, next/last enabled, last offset
    [250, 0, "Rows 1..100 of 250", false, true, 200],
    [250, 100, "Rows 101..200 of 250", true, true, 200],
    [250, 200, "Rows 201..250 of 250", true, false, 200],
    [300, 0, "Rows 1..100 of 300", false, true, 200],
    [300, 200, "Rows 201..300 of 300", true, false, 200],
    [100, 0, "Rows 1..100 of 100", false, false, 0],
    [0, 0, "Rows 1..0 of 0", false, false, 0],
  ])("%d rows at offset %d", (totalRows, offset, text, back, forward, last) => {
    const p = { totalRows, offset, limit: 100 };
    const b = pageButtons(p);
    expect(rowsText(p)).toBe(text);
    expect([b.first.enabled, b.previous.enabled]).toEqual([back, back]);
    expect([b.next.enabled, b.last.enabled]).toEqual([forward, forward]);
    expect(b.last.offset).toBe(last);
  });

  it.each([
    [250, 200],
    [300, 200],
    [301, 300],
    [99, 0],
  ])("the last page of %d rows starts at %d", (totalRows, offset) => {
    expect(lastPageOffset(totalRows, 100)).toBe(offset);
  });

  it("steps back a page but not below the first", () => {
    expect(pageButtons({ totalRows: 250, offset: 200, limit: 100 }).previous.offset).toBe(100);
    expect(pageButtons({ totalRows: 250, offset: 50, limit: 100 }).previous.offset).toBe(0);
  });
});

describe("sorting by a header click", () => {
  const none = { hasSortInfo: false, columnName: "", sortOrder: "none" };
  const asc = (c: string) => ({ hasSortInfo: true, columnName: c, sortOrder: "ascending" });
  const desc = (c: string) => ({ hasSortInfo: true, columnName: c, sortOrder: "descending" });
  it.each([
    ["unsorted", none, "name", asc("name")],
    ["ascending on it", asc("name"), "name", desc("name")],
    ["descending on it", desc("name"), "name", asc("name")],
    ["sorted by another", desc("id"), "name", asc("name")],
  ])("%s", (_name, current, column, expected) => {
    expect(nextSort(current, column)).toEqual(expected);
  });
});
