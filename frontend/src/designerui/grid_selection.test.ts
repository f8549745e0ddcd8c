import { describe, expect, it } from "vitest";
import { inRect, rectOf, rectTsv, tsvField } from "./grid_selection";

describe("rectangular selection", () => {
  it("spans anchor and focus in any direction", () => {
    expect(rectOf({ row: 5, col: 1 }, { row: 2, col: 3 })).toEqual({
      top: 2,
      left: 1,
      bottom: 5,
      right: 3,
    });
    const r = rectOf({ row: 0, col: 0 }, { row: 1, col: 1 });
    expect([inRect(r, 1, 1), inRect(r, 2, 0), inRect(null, 0, 0)]).toEqual([true, false, false]);
  });

  it.each([
    ["plain", "abc", "abc"],
    ["a tab", "a\tb", '"a\tb"'],
    ["a line break", "a\nb", '"a\nb"'],
    ["a double quote", 'say "hi"', '"say ""hi"""'],
    ["empty (NULL)", "", ""],
  ])("a cell with %s", (_, cell, field) => {
    expect(tsvField(cell)).toBe(field);
  });

  it("copies the rectangle as tab-separated lines", () => {
    const cells = [
      ["1", "a\tb", ""],
      ["2", "line\nbreak", "x"],
      ["3", "z", "y"],
    ];
    const tsv = rectTsv({ top: 0, left: 1, bottom: 1, right: 2 }, (r, c) => cells[r]![c]!);
    expect(tsv).toBe('"a\tb"\t\n"line\nbreak"\tx');
  });
});
