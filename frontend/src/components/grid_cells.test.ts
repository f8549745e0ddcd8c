import { describe, expect, it } from "vitest";
import { isNumericType } from "../api/cells";
import { cutCell, shownCell } from "./grid_cells";

describe("grid cell texts", () => {
  it.each([
    ["\u0000", "(null)"],
    ["", ""],
    ["plain", "plain"],
    ["x".repeat(200), "x".repeat(128)],
  ])("shows %j as %j", (text, shown) => {
    expect(shownCell(text)).toBe(shown);
  });

  it("cuts cell texts to their first 128 characters", () => {
    expect(cutCell("x".repeat(200))).toHaveLength(128);
    expect(cutCell("short")).toBe("short");
  });

  it.each([
    ["INTEGER", true],
    ["int4", true],
    ["BigInt", true],
    ["numeric(10,2)", true],
    ["DECIMAL", true],
    ["float8", true],
    ["smallint", true],
    ["real", false],
    ["TEXT", false],
    ["", false],
  ])("type %j is numeric: %s", (type, numeric) => {
    expect(isNumericType(type)).toBe(numeric);
  });
});
