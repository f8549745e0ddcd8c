import { describe, expect, it } from "vitest";
import { binaryMarker, nullMarker } from "../api/cells";
import type { ColumnHead, TextMeasures } from "./column_widths";
import {
  fittedColumnWidth,
  fittedColumnWidths,
  maxFittedWidth,
  minFittedWidth,
} from "./column_widths";

// One unit per character in every font: widths read as character counts plus the chrome.
const chars: TextMeasures = {
  cell: (t) => t.length * 10,
  header: (t) => t.length * 10,
  small: (t) => t.length * 5,
};
const head = (name: string, typeName = "", isKey = false): ColumnHead => ({
  name,
  typeName,
  isKey,
});

describe("fitted column widths", () => {
  const cases: [string, ColumnHead, string[], number][] = [
    ["a short header and short values take the minimum", head("id"), ["1", "2"], minFittedWidth],
    ["the header decides over shorter values", head("population_total"), ["12"], 36 + 160],
    [
      "the type name and key symbol widen the header",
      head("name", "TEXT", true),
      [],
      36 + 40 + 20 + 16,
    ],
    ["the widest value decides", head("n"), ["abc", "abcdefghijkl", "x"], 17 + 120],
    ["NULL is measured as (null)", head("n"), [nullMarker], 17 + 60],
    ["binary cells without their marker", head("n"), [binaryMarker + "1 2 3 4 5"], 17 + 90],
    [
      "values are cut to 128 characters, then bounded",
      head("n"),
      ["x".repeat(1000)],
      maxFittedWidth,
    ],
    ["no values: the header alone", head("city_name"), [], 36 + 90],
  ];
  it.each(cases)("%s", (_, h, values, width) => {
    expect(fittedColumnWidth(h, values, chars)).toBe(width);
  });

  it("sizes each column from its own cells, missing cells as empty", () => {
    const rows = [["1", "Amsterdam"], ["22"]];
    expect(fittedColumnWidths([head("id"), head("name")], rows, chars)).toEqual([
      minFittedWidth,
      17 + 90,
    ]);
  });

  it("finds the widest value among many rows", () => {
    const values = Array.from({ length: 1000 }, (_, i) => String(i));
    values[500] = "the widest value";
    expect(fittedColumnWidth(head("n"), values, chars)).toBe(17 + 160);
  });
});
