import { afterEach, describe, expect, it, vi } from "vitest";
import type { QueryResultRow } from "./query_messages";
import { createRowStore, indexRowList, indexRowText, rowBlockEnds } from "./result_rows";
import { manyRows } from "../test/result_texts";

// Rows kept as their text: cut into blocks, counted, and read like an ordinary array.

const rowsOf = (cells: string[][]): QueryResultRow[] => cells.map((row) => ({ row }));
/** The text of rows as a result message holds them: no brackets around the list. */
const bodyOf = (rows: QueryResultRow[]) => JSON.stringify(rows).slice(1, -1);

afterEach(() => vi.restoreAllMocks());

describe("cutting a rows text into blocks", () => {
  it.each([
    ["no rows", 0, 100],
    ["one row", 1, 100],
    ["rows longer than a block", 20, 10],
    ["many rows in blocks of a few", 200, 3_000],
    ["every row in one block", 200, 1 << 20],
  ])("%s: blocks of whole rows that together give every row", (_, n, chars) => {
    const rows = rowsOf(manyRows(n, "b"));
    // Text before and after the rows, as in a message.
    const text = '{"x":[' + bodyOf(rows) + "]}";
    const from = 6;
    const to = text.length - 2;
    const index = indexRowText(text, from, to, chars);
    expect(index.ends).toEqual(rowBlockEnds(text, from, to, chars));
    expect(index.counts.reduce((a, b) => a + b, 0)).toBe(n);
    const read: QueryResultRow[] = [];
    let at = from;
    index.ends.forEach((end, k) => {
      const block = JSON.parse("[" + text.slice(at, end) + "]") as QueryResultRow[];
      expect(block).toHaveLength(index.counts[k]!);
      read.push(...block);
      at = end + 1;
    });
    expect(read).toEqual(rows);
    if (n > 1 && chars < 10_000) expect(index.ends.length).toBeGreaterThan(1);
  });

  it.each([
    ["no brackets", '{"row":["a"]}'],
    ["cut inside a row", '[{"row":["a"]},{"row":["b"'],
    ["cut after an opening brace", "[{"],
    ["empty text", ""],
    ["not JSON", "[{row:1}]"],
  ])("refuses a slice with %s", (_, list) => {
    expect(() => indexRowList(list)).toThrow();
  });

  it("takes an empty slice as no rows", () => {
    expect(indexRowList("[]")).toEqual({ ends: [], counts: [] });
  });
});

describe("a row store", () => {
  /** A store of 150 rows: 10 given parsed, then 140 as text in blocks of a few rows each. */
  function filled() {
    const rows = rowsOf(manyRows(150, "s"));
    const store = createRowStore();
    store.addParsed(rows.slice(0, 10));
    const list = "[" + bodyOf(rows.slice(10)) + "]";
    store.addText(list, 1, indexRowList(list, 4_000));
    return { rows, store };
  }

  it.each<[string, (r: QueryResultRow[]) => unknown]>([
    ["length", (r) => r.length],
    ["first, last and middle rows", (r) => [r[0], r[149], r[77]]],
    ["rows past the end", (r) => [r[150], r[1000], r[-1]]],
    ["the plan's first cell", (r) => r[0]?.row[0]],
    ["an array", (r) => Array.isArray(r)],
    ["iteration", (r) => [...r]],
    ["map and slice", (r) => [r.map((x) => x.row[1]), r.slice(140)]],
    ["keys and membership", (r) => [Object.keys(r).length, 149 in r, 150 in r]],
    ["JSON", (r) => JSON.stringify(r)],
    ["read backwards", (r) => Array.from({ length: r.length }, (_, i) => r[r.length - 1 - i])],
  ])("reads like the plain array: %s", (_, read) => {
    const { rows, store } = filled();
    expect(read(store.rows)).toEqual(read(rows));
  });

  it("equals the plain array, and refuses changes", () => {
    const { rows, store } = filled();
    expect(store.rows).toEqual(rows);
    expect(() => {
      store.rows[0] = { row: ["x"] };
    }).toThrow();
    expect(() => store.rows.push({ row: ["x"] })).toThrow();
    expect(store.rows).toHaveLength(150);
  });

  it("parses no row until one is read, then only that row's block", () => {
    const rows = rowsOf(manyRows(400, "p"));
    const list = "[" + bodyOf(rows) + "]";
    const index = indexRowList(list, 4_000);
    const parse = vi.spyOn(JSON, "parse");
    const store = createRowStore();
    store.addText(list, 1, index);
    expect(store.rows).toHaveLength(400);
    expect(parse).not.toHaveBeenCalled();
    expect(store.rows[399]).toEqual(rows[399]);
    expect(store.rows[398]).toEqual(rows[398]);
    expect(parse).toHaveBeenCalledTimes(1);
    expect((parse.mock.results[0]!.value as unknown[]).length).toBe(index.counts.at(-1));
  });

  it("reads rows again after their block was let go, and starts over when cleared", () => {
    const rows = rowsOf(manyRows(300, "e"));
    const list = "[" + bodyOf(rows) + "]";
    const store = createRowStore();
    // Blocks of one or two rows: far more blocks than are kept parsed.
    store.addText(list, 1, indexRowList(list, 500));
    for (let i = 0; i < rows.length; i++) expect(store.rows[i]).toEqual(rows[i]);
    expect(store.rows[3]).toEqual(rows[3]);
    store.clear();
    expect(store.rows).toHaveLength(0);
    expect(store.rows[0]).toBeUndefined();
    store.addParsed(rows.slice(0, 2));
    expect([...store.rows]).toEqual(rows.slice(0, 2));
  });
});
