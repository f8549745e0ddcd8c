import type { QueryResultRow } from "./query_messages";

// The rows of a large result, kept as the JSON text they came in and read when asked for.
//
// A result of 100,000 rows parsed at once is a million small objects (a row, its list and its
// cells), all alive: every garbage collection of the page then copies them, a pause that grows
// with the result while the rows land. Here the rows stay in their text, cut into blocks of a
// few hundred rows whose sizes are known; a block is parsed when one of its rows is read and kept
// among the last blocks read, so the grid pays for the rows in view, and reading every row (a
// sort) parses the whole text once. The list the store hands out is an ordinary array to its
// readers (index, `length`, iteration, the array methods), read-only.

/** Text of rows in one block (UTF-16 units): a few hundred rows, well under a millisecond. */
export const rowBlockChars = 16 << 10;
/** Blocks kept parsed: about ten thousand rows of a typical result. */
const keptBlocks = 64;

const rowSeparator = '},{"row":[';

/**
 * Where to cut the rows text `text[from, to)` (rows separated by commas, no brackets) into blocks
 * of about `chars` units, after whole rows: the end of each block; the next starts after its
 * comma. A row's own text never holds the separator (quotes in cell texts are escaped).
 */
export function rowBlockEnds(text: string, from: number, to: number, chars = rowBlockChars) {
  const ends: number[] = [];
  let at = from;
  while (at < to) {
    let end = to;
    if (to - at > chars) {
      const sep = text.indexOf(rowSeparator, at + chars);
      if (sep !== -1 && sep < to) end = sep + 1;
    }
    ends.push(end);
    at = end + 1;
  }
  return ends;
}

/** Parses the rows text `text[from, to)`; throws when it is not a list of rows. */
export function parseRowText(text: string, from: number, to: number): QueryResultRow[] {
  const rows: unknown = JSON.parse("[" + text.slice(from, to) + "]");
  if (!Array.isArray(rows)) throw new Error("rows of a result are not a list");
  return rows as QueryResultRow[];
}

/** The blocks of a rows text and the number of rows in each. */
export interface RowTextIndex {
  ends: number[];
  counts: number[];
}

/**
 * Cuts the rows text `text[from, to)` into blocks and counts their rows, parsing each block once
 * (the parsed rows are dropped at once). Throws when a block cannot be read.
 */
export function indexRowText(
  text: string,
  from: number,
  to: number,
  chars = rowBlockChars,
): RowTextIndex {
  const ends = rowBlockEnds(text, from, to, chars);
  const counts: number[] = [];
  let at = from;
  for (const end of ends) {
    counts.push(parseRowText(text, at, end).length);
    at = end + 1;
  }
  return { ends, counts };
}

/** The rows text of a slice `[...]`, checked for its brackets, and its index. */
export function indexRowList(list: string, chars = rowBlockChars): RowTextIndex {
  if (!list.startsWith("[") || !list.endsWith("]") || list.length < 2) {
    throw new Error("rows of a result are not a list");
  }
  return indexRowText(list, 1, list.length - 1, chars);
}

interface Block {
  /** Index of its first row. */
  first: number;
  count: number;
  text: string;
  from: number;
  to: number;
  /** The parsed rows; kept for rows given parsed, else while among the last blocks read. */
  rows: QueryResultRow[] | null;
  pinned: boolean;
}

/** The rows of one result set while they arrive and after. */
export interface RowStore {
  /** The rows as a read-only array that grows as rows are added. */
  readonly rows: QueryResultRow[];
  /** Adds rows already parsed (kept as they are). */
  addParsed(rows: readonly QueryResultRow[]): void;
  /**
   * Adds the rows of `text` from `from`, in blocks ending at `index.ends` (each followed by a
   * comma or the end of the rows) holding `index.counts` rows.
   */
  addText(text: string, from: number, index: RowTextIndex): void;
  /** Drops every row. */
  clear(): void;
}

/** The array index `key` names, or -1. */
function indexKey(key: string | symbol): number {
  if (typeof key !== "string" || key.length === 0 || key.length > 10) return -1;
  const c = key.charCodeAt(0);
  if (c < 48 || c > 57 || (c === 48 && key.length > 1)) return -1;
  const n = Number(key);
  return Number.isInteger(n) && String(n) === key ? n : -1;
}

export function createRowStore(): RowStore {
  const blocks: Block[] = [];
  let count = 0;
  // Parsed text blocks, the most recently read last.
  const kept = new Set<Block>();
  const target: QueryResultRow[] = [];

  const blockOf = (i: number): Block => {
    let lo = 0;
    let hi = blocks.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (blocks[mid]!.first <= i) lo = mid;
      else hi = mid - 1;
    }
    return blocks[lo]!;
  };

  const rowAt = (i: number): QueryResultRow | undefined => {
    if (i >= count) return undefined;
    const block = blockOf(i);
    let rows = block.rows;
    if (!rows) {
      rows = parseRowText(block.text, block.from, block.to);
      block.rows = rows;
    }
    if (!block.pinned) {
      kept.delete(block);
      kept.add(block);
      if (kept.size > keptBlocks) {
        const oldest = kept.values().next().value!;
        kept.delete(oldest);
        oldest.rows = null;
      }
    }
    return rows[i - block.first];
  };

  const grow = (n: number) => {
    count += n;
    target.length = count;
  };

  const rows = new Proxy(target, {
    get(t, key, receiver) {
      const i = indexKey(key);
      return i >= 0 ? rowAt(i) : Reflect.get(t, key, receiver);
    },
    has(t, key) {
      const i = indexKey(key);
      return i >= 0 ? i < count : Reflect.has(t, key);
    },
    getOwnPropertyDescriptor(t, key) {
      const i = indexKey(key);
      if (i < 0) return Reflect.getOwnPropertyDescriptor(t, key);
      if (i >= count) return undefined;
      return { value: rowAt(i), writable: false, enumerable: true, configurable: true };
    },
    ownKeys(t) {
      const keys: (string | symbol)[] = [];
      for (let i = 0; i < count; i++) keys.push(String(i));
      return keys.concat(Reflect.ownKeys(t));
    },
    set: () => false,
    defineProperty: () => false,
    deleteProperty: () => false,
  });

  return {
    rows,
    addParsed(parsed) {
      if (parsed.length === 0) return;
      const list = [...parsed];
      blocks.push({
        first: count,
        count: list.length,
        text: "",
        from: 0,
        to: 0,
        rows: list,
        pinned: true,
      });
      grow(list.length);
    },
    addText(text, from, index) {
      let at = from;
      index.ends.forEach((end, k) => {
        const n = index.counts[k] ?? 0;
        if (n > 0) {
          blocks.push({
            first: count,
            count: n,
            text,
            from: at,
            to: end,
            rows: null,
            pinned: false,
          });
          grow(n);
        }
        at = end + 1;
      });
    },
    clear() {
      blocks.length = 0;
      kept.clear();
      count = 0;
      target.length = 0;
    },
  };
}
