import { describe, expect, it } from "vitest";
import type { ObjectResult } from "../../api/protocol";
import { objectGrid, rowCountText, sizeText, ttlText } from "./redis_object_view";

const base: ObjectResult = {
  sessionId: "s",
  queryId: "q",
  key: "k",
  objectType: "",
  objectSize: 0,
  objectTTL: 0,
  hashValue: null,
  listValue: null,
  setValue: null,
  stringValue: "",
  sortedSetValue: null,
  bitmapValue: "",
  success: true,
  errorMessage: "",
};

describe("top bar texts", () => {
  it.each([
    [0, "Forever"],
    [-1, "Forever"],
    [90, "1 min 30.000 sec"],
    [5, "5.000 sec"],
  ])("TTL %d reads %s", (ttl, want) => {
    expect(ttlText(ttl)).toBe(want);
  });

  it.each([
    [1000, "1000 bytes"],
    [1536, "1.50 KB"],
    [2048, "2 KB"],
    [3 * 1024 * 1024, "3 MB"],
  ])("size %d reads %s", (n, want) => {
    expect(sizeText(n)).toBe(want);
  });
});

describe("object grids", () => {
  it("shows a hash of three fields as three rows", () => {
    const g = objectGrid({ ...base, objectType: "hash", hashValue: { a: "1", b: "2", c: "3" } });
    expect(g?.columns).toEqual(["Field", "Value"]);
    expect(g?.rows).toHaveLength(3);
    expect(rowCountText(g!.rows.length)).toBe("3 rows");
  });

  it("keeps the list order and its repeats", () => {
    const g = objectGrid({ ...base, objectType: "list", listValue: ["b", "a", "b"] });
    expect(g?.rows).toEqual([["b"], ["a"], ["b"]]);
    expect(g?.keyCaption).toBeNull();
  });

  it("orders sorted-set members by score, infinities at the ends", () => {
    const g = objectGrid({
      ...base,
      objectType: "sortedset",
      sortedSetValue: { big: "100000000000000000000", top: "inf", b: "2.5", a: "0.1", low: "-inf" },
    });
    expect(g?.columns).toEqual(["Score", "Value"]);
    expect(g?.rows.map((r) => r[1])).toEqual(["low", "a", "b", "big", "top"]);
    expect(g?.rows[1]).toEqual(["0.1", "a"]);
  });

  it("has no grid for strings and unknown types", () => {
    expect(objectGrid({ ...base, objectType: "string" })).toBeNull();
    expect(objectGrid({ ...base, objectType: "stream" })).toBeNull();
  });
});
