import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../api/query_messages";
import { historyForPanel, withConnectionHistory } from "./history_store";

function item(id: string, connectionId: string): HistoryItem {
  return {
    id,
    connectionId,
    queryContents: "select " + id,
    queryExcerpt: "select " + id,
    contentsOnDisk: false,
    checksum: 0,
    lastExecutionTime: "2026-01-02T03:04:05Z",
    isStarred: false,
  };
}

const ids = (items: HistoryItem[]) => items.map((i) => i.id);

describe("client history list", () => {
  it("replaces a connection's items and keeps the others", () => {
    const before = [item("a1", "a"), item("b1", "b"), item("a2", "a")];
    const after = withConnectionHistory(before, "a", [item("a3", "a"), item("a1", "a")]);
    expect(ids(after)).toEqual(["b1", "a3", "a1"]);
  });

  it("lists the first 50 of the document's connection, reversed", () => {
    const items = [...Array.from({ length: 60 }, (_, i) => item(`a${i}`, "a")), item("b0", "b")];
    const shown = historyForPanel(items, "a");
    expect(shown).toHaveLength(50);
    expect(shown[0]?.id).toBe("a49");
    expect(shown.at(-1)?.id).toBe("a0");
    expect(historyForPanel(items, "c")).toEqual([]);
  });
});
