import type { AssembledResult } from "./large_result";
import { assembleResult } from "./large_result";
import type { FromWorker, ToWorker } from "./socket_worker_core";
import type { SocketLike } from "./ws_connector";
import { log } from "../utils/log";

// The page's side of the sockets that live in a worker (socket_worker.ts). Each socket behaves
// as the browser's own for the connector; what it receives is a message text, or a message the
// worker already read: a whole one, or a query result whose rows follow in slices.

/** The part of a Worker the page uses; tests pass a fake. */
export interface WorkerPort {
  postMessage(msg: ToWorker): void;
  onmessage: ((ev: MessageEvent<FromWorker>) => void) | null;
  onerror: ((ev: ErrorEvent) => void) | null;
}

/** The mark set at the worker's receipt of a query result taken apart, in the page's time. */
export const resultReceivedMark = "talu:result-received";

const connecting = 0;
const open = 1;
const closed = 3;

/** One worker and the sockets it holds for the page. */
export class SocketWorkerHost {
  private readonly sockets = new Map<number, WorkerSocket>();
  private nextId = 1;
  private failed = false;

  constructor(private readonly port: WorkerPort) {
    port.onmessage = (ev) => this.sockets.get(ev.data.s)?.receive(ev.data);
    port.onerror = (ev) => {
      // The worker could not start (or died): its sockets are gone, and later ones are made in
      // the page.
      log.warn("socket worker failed", ev);
      this.failed = true;
      for (const socket of [...this.sockets.values()]) {
        socket.receive({ s: 0, k: "close", code: 1006 });
      }
    };
  }

  /** False once the worker failed. */
  get usable(): boolean {
    return !this.failed;
  }

  createSocket(url: string): SocketLike & { onfault: ((err: unknown) => void) | null } {
    const s = this.nextId++;
    const socket = new WorkerSocket(s, this.port, () => this.sockets.delete(s));
    this.sockets.set(s, socket);
    this.port.postMessage({ op: "open", s, url });
    return socket;
  }
}

class WorkerSocket implements SocketLike {
  readyState = connecting;
  onopen: ((ev: Event) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  /** Receives a result that could not be read whole; its rows so far stay. */
  onfault: ((err: unknown) => void) | null = null;
  private result: AssembledResult | null = null;
  /** Slices of a result whose reading failed are dropped up to its end. */
  private dropping = false;

  constructor(
    private readonly id: number,
    private readonly port: WorkerPort,
    private readonly forget: () => void,
  ) {}

  send(data: string): void {
    if (this.readyState === open) this.port.postMessage({ op: "send", s: this.id, text: data });
  }

  close(): void {
    this.port.postMessage({ op: "close", s: this.id });
  }

  receive(msg: FromWorker): void {
    switch (msg.k) {
      case "open":
        this.readyState = open;
        this.onopen?.(new Event("open"));
        return;
      case "error":
        this.onerror?.(new Event("error"));
        return;
      case "close":
        if (this.readyState === closed) return;
        this.endResult();
        this.readyState = closed;
        this.forget();
        this.onclose?.({ code: msg.code } as CloseEvent);
        return;
      case "text":
        this.deliver(msg.t);
        return;
      case "msg":
        this.deliver(msg.m);
        return;
      case "head":
        this.endResult();
        this.dropping = false;
        this.markReceipt(msg.at);
        try {
          this.result = assembleResult(msg.h);
        } catch (err) {
          this.dropping = true;
          this.fault(err);
          return;
        }
        this.deliver(this.result.message);
        return;
      case "rows":
        if (this.dropping || !this.result) return;
        try {
          this.result.add(msg.r);
        } catch (err) {
          this.result = null;
          this.dropping = true;
          this.fault(err);
        }
        return;
      case "end":
        this.endResult();
        this.dropping = false;
        return;
    }
  }

  private endResult(): void {
    this.result?.end();
    this.result = null;
  }

  private deliver(data: unknown): void {
    this.onmessage?.({ data } as MessageEvent);
  }

  private fault(err: unknown): void {
    if (this.onfault) this.onfault(err);
    else log.error(err);
  }

  private markReceipt(at: number): void {
    try {
      // One mark at a time: the timeline keeps every mark it is given.
      performance.clearMarks(resultReceivedMark);
      performance.mark(resultReceivedMark, { startTime: Math.max(0, at - performance.timeOrigin) });
    } catch {
      // Marks are for measuring only.
    }
  }
}
