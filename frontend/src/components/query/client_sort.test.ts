import { describe, expect, it } from "vitest";
import { nullMarker } from "../../api/cells";
import { compareCells, sortedOrder } from "./client_sort";

const N = nullMarker;

describe("client sort of result rows", () => {
  it.each([
    [
      "numbers as numbers",
      ["10", "9", "-2", "1.5", "1e3"],
      "ascending",
      ["-2", "1.5", "9", "10", "1e3"],
    ],
    ["numbers descending", ["10", "9", "100"], "descending", ["100", "10", "9"]],
    ["NULLs last ascending", ["b", N, "a"], "ascending", ["a", "b", N]],
    ["NULLs last descending", [N, "1", "2"], "descending", ["2", "1", N]],
    ["numbers before texts", ["x", "2", "abc", "10"], "ascending", ["2", "10", "abc", "x"]],
    [
      "texts with numbers in them",
      ["item10", "item9", "Item1"],
      "ascending",
      ["Item1", "item9", "item10"],
    ],
  ] as const)("%s", (_, cells, dir, sorted) => {
    const order = sortedOrder(cells.length, (r) => cells[r]!, dir);
    expect(order.map((i) => cells[i])).toEqual(sorted);
  });

  it("keeps equal rows in their order", () => {
    const cells = ["1", "1.0", "01"];
    expect(sortedOrder(3, (r) => cells[r]!, "ascending")).toEqual([0, 1, 2]);
    expect(sortedOrder(3, (r) => cells[r]!, "descending")).toEqual([0, 1, 2]);
    expect(compareCells(N, N)).toBe(0);
  });
});
