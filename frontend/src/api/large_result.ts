import type { QueryResultRow } from "./query_messages";
import type { RowStore, RowTextIndex } from "./result_rows";
import { createRowStore, indexRowList, indexRowText } from "./result_rows";

// Large "SCQueryResult" messages are taken apart instead of parsed in one go, so that the first
// rows can be shown at once and the page stays responsive while the rest is read.
//
// The message is read as it stands: the text outside the row lists (ids, columns, each set's
// closing fields) is parsed first, with every row list left empty; the first rows of each list
// are parsed at once, and the rest follow in slices of the text, each checked and kept as text
// in its set's row store (result_rows.ts), with a pause for the page between slices. Only the
// row lists are cut out, where the text names them with a quoted key: a quote inside a JSON
// string is always escaped, so `"data":[` or `{"row":[` can never occur inside a cell text.
// Whatever does not fit that shape is parsed whole instead.

/** Messages shorter than this (UTF-16 units) are parsed whole. */
export const largeResultMinChars = 1 << 20;
/** Text of rows parsed in one piece (UTF-16 units). */
const rowChunkChars = 64 << 10;
/** Work done before the page gets a turn (milliseconds). */
const sliceBudgetMs = 8;

const resultPrefix = '{"messageType":"SCQueryResult"';
const dataKey = '"data":[';
const rowOpen = '{"row":[';
const rowsEnd = '],"rowsAffected":';
const rowSeparator = '},{"row":[';

/** A stretch of text holding the rows of one set, without the brackets of their list. */
interface RowSpan {
  /** Which of the message's row lists (in text order, empty ones included) holds the rows. */
  list: number;
  start: number;
  end: number;
}

/** The message without its rows, and where the row lists of its sets are. */
export interface ResultPlan {
  skeleton: string;
  /** Row lists in the message, empty ones included. */
  lists: number;
  spans: RowSpan[];
}

/** Whether `text` should be read in slices. */
export function isLargeResultText(text: string): boolean {
  return text.length >= largeResultMinChars && text.startsWith(resultPrefix);
}

/** The plan of a result message, or null when the text does not have the expected shape. */
export function planResult(text: string): ResultPlan | null {
  const spans: RowSpan[] = [];
  const pieces: string[] = [];
  let copied = 0;
  let lists = 0;
  let at = text.indexOf(dataKey);
  while (at !== -1) {
    const start = at + dataKey.length;
    const list = lists++;
    if (text.startsWith(rowOpen, start)) {
      const end = text.indexOf(rowsEnd, start);
      if (end === -1) return null;
      pieces.push(text.slice(copied, start));
      spans.push({ list, start, end });
      copied = end;
      at = text.indexOf(dataKey, end);
    } else {
      at = text.indexOf(dataKey, start);
    }
  }
  if (spans.length === 0) return null;
  pieces.push(text.slice(copied));
  return { skeleton: pieces.join(""), lists, spans };
}

/** The end of the next piece of rows from `from`: after a whole row, at most about one chunk. */
function chunkEnd(text: string, from: number, span: RowSpan, chars: number): number {
  if (span.end - from <= chars) return span.end;
  const sep = text.indexOf(rowSeparator, from + chars);
  return sep === -1 || sep >= span.end ? span.end : sep + 1;
}

function parseRows(text: string, from: number, to: number): QueryResultRow[] {
  const rows: unknown = JSON.parse("[" + text.slice(from, to) + "]");
  if (!Array.isArray(rows)) throw new Error("rows of a result are not a list");
  return rows as QueryResultRow[];
}

// ---- row lists still being read ----

interface Loading {
  listeners: Set<() => void>;
}

/** Row lists whose rows are still being read, by the list. */
const loading = new WeakMap<readonly unknown[], Loading>();

/** Whether rows of this list are still to come. */
export function isLoadingRows(rows: readonly unknown[] | null | undefined): boolean {
  return !!rows && loading.has(rows);
}

/**
 * Calls `listener` whenever rows were added to the list, and once more when it is complete.
 * Returns the function that ends the subscription.
 */
export function subscribeRows(rows: readonly unknown[] | null | undefined, listener: () => void) {
  const entry = rows ? loading.get(rows) : undefined;
  if (!entry) return () => {};
  entry.listeners.add(listener);
  return () => entry.listeners.delete(listener);
}

function notify(lists: Iterable<readonly unknown[]>, done: boolean): void {
  for (const list of lists) {
    const entry = loading.get(list);
    if (!entry) continue;
    if (done) loading.delete(list);
    for (const l of [...entry.listeners]) l();
  }
}

// ---- yielding to the page ----

let channel: MessageChannel | null = null;
const waiting: (() => void)[] = [];

/** Resolves in a task of its own, after the page has had its turn (no timer clamping). */
function nextTask(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((r) => setTimeout(r, 0));
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()?.();
    // In Node (tests) an open port must not keep the process alive.
    (channel.port1 as unknown as { unref?: () => void }).unref?.();
  }
  return new Promise((resolve) => {
    waiting.push(resolve);
    channel!.port2.postMessage(null);
  });
}

// ---- reading a message ----

export interface LargeResult {
  /** The message with the first rows of each set; its row lists grow while `rest` runs. */
  message: Record<string, unknown>;
  /** Reads the remaining rows in slices; resolves once every list is complete. */
  rest(): Promise<void>;
}

interface SetRows {
  span: RowSpan;
  next: number;
  store: RowStore;
}

/**
 * Starts reading a large result message: parses everything but the rows, and the first rows of
 * each set; the rest stay in the text (see result_rows.ts), each block read once to check and
 * count it. Null when the text is not a large result of the expected shape (parse it whole).
 */
export function beginLargeResult(
  text: string,
  options: { chunkChars?: number; sliceMs?: number; now?: () => number } = {},
): LargeResult | null {
  if (!isLargeResultText(text)) return null;
  const chars = options.chunkChars ?? rowChunkChars;
  const budget = options.sliceMs ?? sliceBudgetMs;
  const now = options.now ?? (() => performance.now());
  const plan = planResult(text);
  if (!plan) return null;
  let message: Record<string, unknown>;
  const sets: SetRows[] = [];
  try {
    message = JSON.parse(plan.skeleton) as Record<string, unknown>;
    const owners = setsWithRows(message);
    if (owners?.length !== plan.lists) return null;
    plan.spans.forEach((span) => {
      const owner = owners[span.list]!;
      if (owner.data.length !== 0) throw new Error("rows outside their span");
      const end = chunkEnd(text, span.start, span, chars);
      const store = createRowStore();
      store.addParsed(parseRows(text, span.start, end));
      owner.data = store.rows;
      sets.push({ span, next: end + 1, store });
    });
  } catch {
    return null;
  }
  const pending = sets.filter((s) => s.next < s.span.end);
  for (const s of pending) loading.set(s.store.rows, { listeners: new Set() });

  const rest = async () => {
    try {
      for (const s of pending) {
        while (s.next < s.span.end) {
          await nextTask();
          const t0 = now();
          do {
            const end = chunkEnd(text, s.next, s.span, chars);
            s.store.addText(text, s.next, indexRowText(text, s.next, end));
            s.next = end + 1;
          } while (s.next < s.span.end && now() - t0 < budget);
          notify([s.store.rows], false);
        }
      }
    } catch {
      // Not expected once the first rows parsed: the whole text decides.
      const whole = rowListsOf(JSON.parse(text) as Record<string, unknown>) ?? [];
      for (const s of sets) {
        s.store.clear();
        s.store.addParsed(whole[s.span.list] ?? []);
      }
    } finally {
      notify(
        pending.map((s) => s.store.rows),
        true,
      );
    }
  };
  return { message, rest };
}

/** The sets of a parsed result message that carry a row list, in order; null without sets. */
function setsWithRows(message: Record<string, unknown>): { data: QueryResultRow[] }[] | null {
  const data = message.data as { resultSet?: unknown } | null | undefined;
  const sets = data?.resultSet;
  if (!Array.isArray(sets)) return null;
  return (sets as { data?: unknown }[]).filter((set) => Array.isArray(set?.data)) as {
    data: QueryResultRow[];
  }[];
}

/** The row lists of the sets of a parsed result message, in order; null when there are none. */
function rowListsOf(message: Record<string, unknown>): QueryResultRow[][] | null {
  return setsWithRows(message)?.map((set) => set.data) ?? null;
}

// ---- a result taken apart in a worker ----
//
// The page's socket may live in a worker (see socket_worker.ts). The worker then takes a large
// result apart as above and hands the page its skeleton with the first rows of each set, then the
// remaining rows as texts of JSON lists, one per message, each with the blocks the worker cut it
// into and checked. The page keeps those texts as they are (result_rows.ts), so that no task of the
// page grows with the size of the result and the page holds no object per row while rows land.

/** Rows of one set as the text of a JSON list. */
export interface RowsSlice {
  list: number;
  rows: string;
  /** Its blocks, from just after the opening bracket; the page cuts and checks it when missing. */
  index?: RowTextIndex;
}

/** A slice with its blocks, or as it is when it cannot be read (the page then reports it). */
export function indexedSlice(slice: RowsSlice): RowsSlice {
  try {
    return { ...slice, index: indexRowList(slice.rows) };
  } catch {
    return slice;
  }
}

/** The start of a result taken apart: its message without rows, then the first rows. */
export interface ResultHead {
  skeleton: string;
  lists: number;
  first: RowsSlice[];
}

/** First rows handed over with the skeleton (UTF-16 units): about a screen and a half. */
export const headRowChars = 16 << 10;
/** Rows of each later slice (UTF-16 units): a few milliseconds of JSON.parse. */
export const sliceRowChars = 256 << 10;

/**
 * Takes a large result text apart: the head, then the slices of the remaining rows in order.
 * Null when the text is not a large result of the expected shape (it is then passed whole).
 */
export function sliceResultText(
  text: string,
  options: { headChars?: number; sliceChars?: number } = {},
): { head: ResultHead; slices: RowsSlice[] } | null {
  if (!isLargeResultText(text)) return null;
  const plan = planResult(text);
  if (!plan) return null;
  const headChars = options.headChars ?? headRowChars;
  const sliceChars = options.sliceChars ?? sliceRowChars;
  const first: RowsSlice[] = [];
  const slices: RowsSlice[] = [];
  for (const span of plan.spans) {
    let end = chunkEnd(text, span.start, span, headChars);
    first.push({ list: span.list, rows: "[" + text.slice(span.start, end) + "]" });
    while (end + 1 < span.end) {
      const from = end + 1;
      end = chunkEnd(text, from, span, sliceChars);
      slices.push({ list: span.list, rows: "[" + text.slice(from, end) + "]" });
    }
  }
  return { head: { skeleton: plan.skeleton, lists: plan.lists, first }, slices };
}

/** A result put together in the page from the pieces a worker sent. */
export interface AssembledResult {
  /** The message with the first rows of each set; its row lists grow with `add`. */
  message: Record<string, unknown>;
  /** Appends one slice of rows; throws when it cannot be read (the result is then ended). */
  add(slice: RowsSlice): void;
  /** Marks every row list complete. */
  end(): void;
}

/**
 * Starts putting a result together from its head. Throws when the head cannot be read: the
 * message is then lost, and the caller reports it.
 */
export function assembleResult(head: ResultHead): AssembledResult {
  const message = JSON.parse(head.skeleton) as Record<string, unknown>;
  const owners = setsWithRows(message);
  if (owners?.length !== head.lists) throw new Error("the rows of a result do not match its sets");
  const stores = owners.map((owner) => {
    const store = createRowStore();
    owner.data = store.rows;
    return store;
  });
  for (const slice of head.first) {
    const store = stores[slice.list];
    if (!store) throw new Error("rows of a result name no set");
    store.addParsed(parseSlice(slice.rows));
  }
  const lists = stores.map((store) => store.rows);
  const open = new Set<QueryResultRow[]>(lists);
  for (const rows of open) loading.set(rows, { listeners: new Set() });
  // Slices come faster than frames: the grid hears of new rows once per frame at most.
  const grown = new Set<QueryResultRow[]>();
  let frame = false;
  const flush = () => {
    frame = false;
    const lists = [...grown].filter((rows) => open.has(rows));
    grown.clear();
    notify(lists, false);
  };
  const end = () => {
    const done = [...open];
    open.clear();
    grown.clear();
    notify(done, true);
  };
  const add = (slice: RowsSlice) => {
    const store = stores[slice.list];
    if (!store || !open.has(store.rows)) throw new Error("rows of a result name no set");
    let index: RowTextIndex;
    try {
      index = slice.index ?? indexRowList(slice.rows);
    } catch (err) {
      end();
      throw err;
    }
    store.addText(slice.rows, 1, index);
    grown.add(store.rows);
    if (!frame) {
      frame = true;
      nextFrame(flush);
    }
  };
  return { message, add, end };
}

function nextFrame(fn: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(fn);
  else setTimeout(fn, 16);
}

function parseSlice(text: string): QueryResultRow[] {
  const rows: unknown = JSON.parse(text);
  if (!Array.isArray(rows)) throw new Error("rows of a result are not a list");
  return rows as QueryResultRow[];
}
