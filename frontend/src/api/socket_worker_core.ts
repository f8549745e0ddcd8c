import { indexedSlice, sliceResultText } from "./large_result";
import type { ResultHead, RowsSlice } from "./large_result";

// What the worker that owns the page's sockets does, apart from the worker itself so that tests
// can drive it. The page asks it to open, write to and close sockets, each under a number of the
// page's choosing; the worker reports what happens to each socket, in the order it happened.
//
// A message text is read in the worker: a large query result is taken apart into a head and
// slices of rows, each cut into blocks and checked here after the head went (the page keeps the
// slices as text and parses a block when its rows are read); a large file text is parsed here,
// because handing the page one long string costs a copy, less than parsing it there; every other
// message is passed as its text, which the page parses faster than it could take a copied object.

export type ToWorker =
  | { op: "open"; s: number; url: string }
  | { op: "send"; s: number; text: string }
  | { op: "close"; s: number };

export type FromWorker =
  | { s: number; k: "open" }
  | { s: number; k: "error"; d: string }
  | { s: number; k: "close"; code: number }
  | { s: number; k: "text"; t: string }
  | { s: number; k: "msg"; m: unknown }
  | { s: number; k: "head"; h: ResultHead; at: number }
  | { s: number; k: "rows"; r: RowsSlice }
  | { s: number; k: "end" };

/** The part of a WebSocket the worker uses. */
export interface WorkerSocketLike {
  onopen: ((ev: Event) => void) | null;
  onerror: ((ev: Event) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  send(data: string): void;
  close(code?: number): void;
}

/** Messages parsed in the worker when at least this long (UTF-16 units). */
export const parseInWorkerMinChars = 1 << 20;
const parsedInWorkerPrefixes = ['{"messageType":"SCOpenStaticFileResult"'];

/** The reports for one received text, in order; each made when it is asked for. */
export function* readText(s: number, text: string, now: () => number): Generator<FromWorker> {
  const at = now();
  const sliced = sliceResultText(text);
  if (sliced) {
    yield { s, k: "head", h: sliced.head, at };
    for (const r of sliced.slices) yield { s, k: "rows", r: indexedSlice(r) };
    yield { s, k: "end" };
    return;
  }
  if (
    text.length >= parseInWorkerMinChars &&
    parsedInWorkerPrefixes.some((p) => text.startsWith(p))
  ) {
    let m: unknown;
    try {
      m = JSON.parse(text) as unknown;
    } catch {
      // The page parses it again and reports what is wrong.
      yield { s, k: "text", t: text };
      return;
    }
    yield { s, k: "msg", m };
    return;
  }
  yield { s, k: "text", t: text };
}

/** The worker's sockets and what it does with the page's requests. */
export class SocketTable {
  private readonly sockets = new Map<number, WorkerSocketLike>();

  constructor(
    private readonly post: (msg: FromWorker) => void,
    private readonly createSocket: (url: string) => WorkerSocketLike,
    private readonly now: () => number,
  ) {}

  handle(cmd: ToWorker): void {
    if (cmd.op === "open") this.open(cmd.s, cmd.url);
    else if (cmd.op === "send") this.sockets.get(cmd.s)?.send(cmd.text);
    else this.sockets.get(cmd.s)?.close(1000);
  }

  private open(s: number, url: string): void {
    let socket: WorkerSocketLike;
    try {
      socket = this.createSocket(url);
    } catch (err) {
      this.post({ s, k: "error", d: String(err) });
      this.post({ s, k: "close", code: 1006 });
      return;
    }
    this.sockets.set(s, socket);
    socket.onopen = () => this.post({ s, k: "open" });
    socket.onerror = (ev) => this.post({ s, k: "error", d: describe(ev) });
    socket.onclose = (ev) => {
      this.sockets.delete(s);
      this.post({ s, k: "close", code: ev.code });
    };
    socket.onmessage = (ev) => {
      for (const out of readText(s, String(ev.data), this.now)) this.post(out);
    };
  }
}

function describe(ev: Event): string {
  try {
    return JSON.stringify({ type: ev.type, isTrusted: ev.isTrusted });
  } catch {
    return String(ev);
  }
}
