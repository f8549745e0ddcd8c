import { describe, expect, it } from "vitest";
import { revealScroll, columnLefts, visibleRange } from "./grid_geometry";
import { gridKey } from "./grid_keys";

describe("grid keys", () => {
  const k = { rowCount: 10, columnCount: 3, pageRows: 4, ctrl: false };
  const at = (row: number, col: number) => ({ row, col });
  it.each([
    ["ArrowDown", null, false, { move: at(0, 0) }],
    ["ArrowDown", at(9, 1), false, { move: at(9, 1) }],
    ["ArrowRight", at(2, 2), false, { move: at(2, 2) }],
    ["ArrowUp", at(0, 1), false, { move: at(0, 1) }],
    ["PageDown", at(8, 0), false, { move: at(9, 0) }],
    ["PageUp", at(5, 0), false, { move: at(1, 0) }],
    ["Home", at(5, 2), false, { move: at(5, 0) }],
    ["End", at(5, 0), true, { move: at(9, 2) }],
    ["F2", at(1, 1), false, { edit: true }],
    ["a", at(1, 1), false, null],
  ] as const)("%s from %j (ctrl %s)", (key, focus, ctrl, result) => {
    expect(gridKey(key, { ...k, focus, ctrl })).toEqual(result);
  });

  it("does nothing in an empty grid", () => {
    expect(gridKey("ArrowDown", { ...k, rowCount: 0, focus: null })).toBeNull();
  });
});

describe("grid geometry", () => {
  const lefts = columnLefts([100, 100, 100]);
  const view = { top: 0, left: 0, width: 150, height: 28 + 240 };

  it("puts the visible rows and columns and a margin in the DOM", () => {
    const r = visibleRange(1000, lefts, view);
    expect([r.firstRow, r.firstCol, r.lastCol]).toEqual([0, 0, 2]);
    expect(r.lastRow).toBeGreaterThanOrEqual(10);
  });

  it("scrolls a hidden cell to the nearest edge of the view and leaves a visible one", () => {
    expect(revealScroll({ row: 20, col: 0 }, 1000, lefts, view)).toEqual({ top: 21 * 24 - 240 });
    expect(revealScroll({ row: 1, col: 0 }, 1000, lefts, view)).toEqual({});
    expect(revealScroll({ row: 1, col: 2 }, 1000, lefts, view)).toEqual({ left: 150 });
  });
});
