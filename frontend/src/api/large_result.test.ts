import { describe, expect, it, vi } from "vitest";
import {
  assembleResult,
  beginLargeResult,
  indexedSlice,
  isLoadingRows,
  planResult,
  sliceResultText,
  subscribeRows,
} from "./large_result";
import { bigCount, manyRows, message, set } from "../test/result_texts";

/** Result sets of every kind in one message: rows, none, a big cut one, empty and small. */
const mixedSets = () => [
  set([["1", "2"]]),
  set(null),
  set(manyRows(bigCount, "p"), { truncated: true }),
  set([]),
  set(manyRows(50, "q")),
];

async function readWhole(text: string, chunkChars = 20_000) {
  const large = beginLargeResult(text, { chunkChars, sliceMs: 1 });
  expect(large).not.toBeNull();
  await large!.rest();
  return large!.message;
}

describe("large result messages", () => {
  it.each([
    ["one set", [set(manyRows(bigCount, "r"))]],
    ["sets with rows, without rows, empty and cut", mixedSets()],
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

describe("a result taken apart for the page and put together again", () => {
  const rowsOf = (msg: Record<string, unknown>) =>
    (msg.data as { resultSet: { data: unknown[] | null }[] }).resultSet.map((s) => s.data);

  it.each([
    ["one set in many slices", [set(manyRows(bigCount, "r"))]],
    ["sets with rows, without rows, empty and cut", mixedSets()],
  ])("gives back %s exactly as JSON.parse reads it, in order", (_, sets) => {
    const text = message(sets);
    const sliced = sliceResultText(text, { headChars: 5_000, sliceChars: 50_000 })!;
    expect(sliced.slices.length).toBeGreaterThan(5);
    const result = assembleResult(sliced.head);
    const lists = rowsOf(result.message).filter((l) => l !== null);
    // The first rows are there at once, the rest still to come.
    expect(lists.some((l) => isLoadingRows(l))).toBe(true);
    for (const slice of sliced.slices) result.add(slice);
    result.end();
    expect(result.message).toEqual(JSON.parse(text));
    expect(lists.some((l) => isLoadingRows(l))).toBe(false);
  });

  it("keeps the rows of slices the worker checked as text: adding them parses nothing", () => {
    const text = message([set(manyRows(bigCount, "r"))]);
    const sliced = sliceResultText(text, { headChars: 5_000, sliceChars: 50_000 })!;
    const slices = sliced.slices.map(indexedSlice);
    expect(slices.every((s) => s.index)).toBe(true);
    const result = assembleResult(sliced.head);
    const parse = vi.spyOn(JSON, "parse");
    for (const slice of slices) result.add(slice);
    result.end();
    expect(parse).not.toHaveBeenCalled();
    parse.mockRestore();
    expect(result.message).toEqual(JSON.parse(text));
    // A slice that cannot be read goes to the page as it is, which then refuses it.
    expect(indexedSlice({ list: 0, rows: "[{" }).index).toBeUndefined();
  });

  it("keeps the rows read so far when a slice cannot be read, and ends the result", () => {
    const text = message([set(manyRows(bigCount, "r"))]);
    const sliced = sliceResultText(text, { headChars: 5_000, sliceChars: 50_000 })!;
    const result = assembleResult(sliced.head);
    const rows = rowsOf(result.message)[0]!;
    const done = vi.fn();
    subscribeRows(rows, () => done(isLoadingRows(rows)));
    result.add(sliced.slices[0]!);
    const before = rows.length;
    expect(() => result.add({ list: 0, rows: '[{"row":["x"' })).toThrow();
    expect(rows).toHaveLength(before);
    expect(isLoadingRows(rows)).toBe(false);
    expect(done).toHaveBeenLastCalledWith(false);
    // A slice of a set that is no longer open is refused.
    expect(() => result.add(sliced.slices[1]!)).toThrow();
  });

  it("refuses a head whose rows do not match its sets", () => {
    const text = message([set(manyRows(bigCount, "r"))]);
    const { head } = sliceResultText(text)!;
    expect(() => assembleResult({ ...head, lists: 2 })).toThrow();
    expect(() => assembleResult({ ...head, first: [{ list: 0, rows: "[" }] })).toThrow();
  });
});
