import { describe, expect, it } from "vitest";
import { tableCompletions } from "./completion";

describe("table completions", () => {
  it.each([
    [null, []],
    [{ databases: null }, []],
    [{ databases: [{ tables: null }] }, []],
    [
      {
        databases: [
          { tables: [{ name: "cities" }, { name: "countries" }] },
          { tables: [{ name: "other" }] },
        ],
      },
      ["cities", "countries"],
    ],
  ])("%j offers %j", (info, names) => {
    const got = tableCompletions(info);
    expect(got.map((c) => c.label)).toEqual(names);
    expect(got.every((c) => c.type === "table")).toBe(true);
  });
});
