import { describe, expect, it, vi } from "vitest";
import {
  beginLargeResult,
  isLoadingRows,
  largeResultMinChars,
  planResult,
  subscribeRows,
} from "./large_result";

// Result messages written in the back end's order of members.

function set(rows: string[][] | null, extra: Record<string, unknown> = {}) {
  return {
    columns: rows ? ["a", "b"] : null,
    columnTypes: rows ? [{ databaseName: "TEXT" }, { databaseName: "" }] : null,
    data: rows?.map((row) => ({ row })) ?? null,
    rowsAffected: rows ? 0 : 3,
    success: false,
    errorMessage: "",
    errorPosition: 0,
    errorCode: 0,
    ...extra,
  };
}

function message(sets: unknown[]): string {
  return JSON.stringify({
    messageType: "SCQueryResult",
    sourceMessageId: "",
    success: true,
    data: {
      sessionId: "s",
      queryId: "q",
      executionTime: 4,
      success: true,
      errorMessage: "",
      errorPosition: 0,
      errorCode: 0,
      resultSet: sets,
    },
    sessionId: "s",
    queryId: "q",
  });
}

/** Rows enough for a large message; cells hold texts that look like the message's own members. */
function manyRows(count: number, tag: string): string[][] {
  const tricky = ['],"rowsAffected":1', '},{"row":["x"]}', '"data":[', "\u0000", "\u00e9\u2028z\\"];
  const pad = "-".repeat(1000);
  return Array.from({ length: count }, (_, i) => [`${tag}${i}${pad}`, tricky[i % tricky.length]!]);
}

const bigCount = Math.ceil(largeResultMinChars / 1000);

async function readWhole(text: string, chunkChars = 20_000) {
  const large = beginLargeResult(text, { chunkChars, sliceMs: 1 });
  expect(large).not.toBeNull();
  await large!.rest();
  return large!.message;
}

describe("large result messages", () => {
  it.each([
    ["one set", [set(manyRows(bigCount, "r"))]],
    [
      "sets with rows, without rows, empty and cut",
      [
        set([["1", "2"]]),
        set(null),
        set(manyRows(bigCount, "p"), { truncated: true }),
        set([]),
        set(manyRows(50, "q")),
      ],
    ],
  ])("reads %s exactly as JSON.parse does", async (_, sets) => {
    const text = message(sets);
    expect(await readWhole(text)).toEqual(JSON.parse(text));
  });

  it("hands over the first rows at once and the rest in slices, announcing each", async () => {
    const text = message([set(manyRows(bigCount, "r"))]);
    const large = beginLargeResult(text, { chunkChars: 20_000, sliceMs: 0 })!;
    const rows = (large.message.data as { resultSet: { data: unknown[] }[] }).resultSet[0]!.data;
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(bigCount);
    expect(isLoadingRows(rows)).toBe(true);
    const changed = vi.fn();
    subscribeRows(rows, changed);
    await large.rest();
    expect(rows).toHaveLength(bigCount);
    expect(isLoadingRows(rows)).toBe(false);
    expect(changed.mock.calls.length).toBeGreaterThan(2);
  });

  it("leaves to JSON.parse what is small, not a result, or not of the expected shape", () => {
    const big = manyRows(bigCount, "r").map((row) => ({ row }));
    const reordered = JSON.stringify({
      messageType: "SCQueryResult",
      data: { resultSet: [{ data: big, columns: ["a", "b"] }] },
    });
    const cases = [
      message([set([["1", "2"]])]),
      JSON.stringify({
        messageType: "SCTableData",
        data: { resultSet: [set(manyRows(bigCount, "t"))] },
      }),
      reordered,
      message([set(manyRows(bigCount, "r"))]).slice(0, -2000),
    ];
    for (const text of cases) expect(beginLargeResult(text)).toBeNull();
  });

  it("cuts out only the row lists", () => {
    const text = message([set([["1", "2"]]), set(manyRows(10, "r"))]);
    const plan = planResult(text)!;
    expect(plan.lists).toBe(2);
    expect(plan.spans.map((s) => s.list)).toEqual([0, 1]);
    const skeleton = JSON.parse(plan.skeleton) as { data: { resultSet: { data: unknown[] }[] } };
    expect(skeleton.data.resultSet.map((s) => s.data)).toEqual([[], []]);
  });
});
