import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../api/query_messages";
import type { HistoryFilter } from "./history_store";
import {
  executionTimeText,
  historyForPanel,
  matchesSearch,
  withConnectionHistory,
} from "./history_store";

function item(
  id: string,
  connectionId: string,
  lastExecutionTime = "2026-01-02T03:04:05Z",
  extra: Partial<HistoryItem> = {},
): HistoryItem {
  return {
    id,
    connectionId,
    queryContents: "select " + id,
    queryExcerpt: "select " + id,
    contentsOnDisk: false,
    checksum: 0,
    lastExecutionTime,
    isStarred: false,
    ...extra,
  };
}

const ids = (items: HistoryItem[]) => items.map((i) => i.id);

describe("client history list", () => {
  it("replaces a connection's items and keeps the others", () => {
    const before = [item("a1", "a"), item("b1", "b"), item("a2", "a")];
    const after = withConnectionHistory(before, "a", [item("a3", "a"), item("a1", "a")]);
    expect(ids(after)).toEqual(["b1", "a3", "a1"]);
  });

  it("lists at most 50 items of the document's connection", () => {
    const items = [...Array.from({ length: 60 }, (_, i) => item(`a${i}`, "a")), item("b0", "b")];
    const shown = historyForPanel(items, "a");
    expect(shown).toHaveLength(50);
    expect(shown[0]?.id).toBe("a0");
    expect(historyForPanel(items, "c")).toEqual([]);
  });

  const items = [
    item("old", "a", "2026-01-01T10:00:00Z", { queryContents: "SELECT * FROM city" }),
    item("new", "a", "2026-03-01T10:00:00.5+02:00", {
      queryContents: "select name from Country",
      isStarred: true,
    }),
    item("mid", "a", "2026-02-01T10:00:00Z", { queryContents: "update city set x = 1" }),
    item("tie", "a", "2026-02-01T10:00:00Z", { queryContents: "delete from city" }),
    item("bad", "a", "not a time", { queryContents: "select 1", isStarred: true }),
    item("other", "b", "2027-01-01T00:00:00Z", { queryContents: "select city" }),
  ];
  const cases: [string, HistoryFilter, string[]][] = [
    [
      "newest first, ties in list order",
      { search: "", starredOnly: false },
      ["new", "mid", "tie", "old", "bad"],
    ],
    ["search ignores case", { search: "CITY", starredOnly: false }, ["mid", "tie", "old"]],
    ["every word must occur", { search: " city  update ", starredOnly: false }, ["mid"]],
    ["starred only", { search: "", starredOnly: true }, ["new", "bad"]],
    ["starred and searched", { search: "country", starredOnly: true }, ["new"]],
    ["no match", { search: "nothing", starredOnly: false }, []],
  ];
  it.each(cases)("panel: %s", (_, filter, expected) => {
    expect(ids(historyForPanel(items, "a", filter))).toEqual(expected);
  });

  it("matches a blank search to every item", () => {
    expect(matchesSearch(item("x", "a"), "   ")).toBe(true);
  });

  it("shows the local date and time of the last run", () => {
    const local = new Date(2026, 0, 2, 3, 4, 5).toISOString();
    expect(executionTimeText(local)).toBe("2026-01-02 03:04");
    expect(executionTimeText("garbage")).toBe("");
  });
});
