import { describe, expect, it } from "vitest";
import {
  binaryCellBytes,
  byteChar,
  hexContents,
  lineStarts,
  offsetText,
  selectedRange,
} from "./hex_view";

describe("binary cells", () => {
  it.each([
    ["\u0001[1 2 255]", "", [1, 2, 255]],
    ["\u0001[]", "", []],
    ["\u0001[0]", "", [0]],
    ["\u0001[1 256]", "", null],
    ["\u0001[1 2", "", null],
    ["[1 2]", "", null],
    ["\\x0102ff", "bytea", [1, 2, 255]],
    ["\\x", "BYTEA", []],
    ["\\x0102ff", "text", null],
    ["\\x0g", "bytea", null],
  ])("%j (%s) holds %j", (text, type, want) => {
    expect(binaryCellBytes(text, type)).toEqual(want);
  });
});

describe("hex lines", () => {
  it("makes two lines of 40 bytes with the offsets 00000000 and 00000020", () => {
    expect(lineStarts(40).map(offsetText)).toEqual(["00000000", "00000020"]);
    expect(lineStarts(0)).toEqual([]);
    expect(lineStarts(32)).toEqual([0]);
  });

  it("writes bytes as two lower-case digits", () => {
    expect(hexContents([0, 10, 255])).toEqual(["00", "0a", "ff"]);
  });

  it.each([
    ["00", "\u00a0"],
    ["41", "A"],
    ["0a", "\u00b7"],
    ["7f", "\u00b7"],
    ["e9", "é"],
  ])("draws byte %s as %j", (hex, want) => {
    expect(byteChar(hex)).toBe(want);
  });

  it("selects the range between anchor and pointer in either direction", () => {
    expect(selectedRange(5, 2)).toEqual([2, 5]);
    expect(selectedRange(2, 5)).toEqual([2, 5]);
    expect(selectedRange(null, 3)).toBeNull();
  });
});
