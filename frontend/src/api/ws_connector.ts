import type { ConnectionStatus, Connector, ReadMessages } from "./connector";
import { SocketWorkerHost } from "./worker_socket";
import { log } from "../utils/log";

// WebSocket connector for a page served by `talu server`. A socket that closes abnormally is
// reopened after a delay that doubles up to its ceiling; a normal close (1000) ends the link.
// The socket lives in a worker where the browser has workers, so that receiving and reading a
// large message never holds the page's thread (see socket_worker.ts); otherwise in the page.

export const initialReconnectDelayMs = 200;
const doublingLimitMs = 8000;
const normalClosure = 1000;

/** The delay before the next reconnect attempt, given the previous one. */
export function nextReconnectDelay(previousMs: number): number {
  return previousMs < doublingLimitMs ? previousMs * 2 : previousMs;
}

const closeCodeNames: Record<number, string> = {
  1000: "CLOSE_NORMAL",
  1001: "CLOSE_GOING_AWAY",
  1002: "CLOSE_PROTOCOL_ERROR",
  1003: "CLOSE_UNSUPPORTED",
  1005: "CLOSED_NO_STATUS",
  1006: "CLOSE_ABNORMAL",
  1007: "UNSUPPORTED_PAYLOAD",
  1008: "POLICY_VIOLATION",
  1009: "CLOSE_TOO_LARGE",
  1010: "MANDATORY_EXTENSION",
  1011: "SERVER_ERROR",
  1012: "SERVICE_RESTART",
  1013: "TRY_AGAIN_LATER",
  1014: "BAD_GATEWAY",
  1015: "TLS_HANDSHAKE_FIELD",
};

export function closeCodeName(code: number): string {
  return closeCodeNames[code] ?? "";
}

/** The part of the browser's WebSocket that the connector uses; tests pass a fake. */
export interface SocketLike {
  readonly readyState: number;
  onopen: ((ev: Event) => void) | null;
  onerror: ((ev: Event) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  /** Where the socket reads messages itself: receives one that could not be read whole. */
  onfault?: ((err: unknown) => void) | null;
  send(data: string): void;
}

export interface WebSocketsConnectorDeps {
  createSocket: (url: string) => SocketLike;
  schedule: (fn: () => void, ms: number) => void;
}

const socketOpen = 1;

/** Whether the page's WebSocket is the browser's own, not a replacement watching the traffic. */
function nativeWebSocket(): boolean {
  return /\[native code\]/.test(Function.prototype.toString.call(WebSocket));
}

let workerHost: SocketWorkerHost | null | undefined;

/**
 * The worker for the page's sockets; null where workers are missing or failed, or where the
 * page's WebSocket was replaced (a tool that watches or relays the traffic sees only the page's).
 */
function socketWorker(): SocketWorkerHost | null {
  if (workerHost === undefined) {
    workerHost = null;
    if (typeof Worker !== "undefined" && nativeWebSocket()) {
      try {
        const worker = new Worker(new URL("./socket_worker.ts", import.meta.url), {
          type: "module",
          name: "talu-socket",
        });
        workerHost = new SocketWorkerHost(worker);
      } catch (err) {
        log.warn("socket worker not started", err);
      }
    }
  }
  return workerHost?.usable ? workerHost : null;
}

const browserDeps: WebSocketsConnectorDeps = {
  createSocket: (url) => socketWorker()?.createSocket(url) ?? new WebSocket(url),
  schedule: (fn, ms) => void setTimeout(fn, ms),
};

/** The address of the back end's socket for a page at `location`. */
export function webSocketUrl(location: { host: string; protocol: string }, dev: boolean): string {
  if (dev) return "ws://127.0.0.1:4575/ws";
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  return scheme + location.host + "/ws";
}

export class WebSocketsConnector implements Connector {
  private socket: SocketLike | null = null;
  private everConnected = false;
  private reconnectDelayMs = initialReconnectDelayMs;
  private onText: (text: string) => void = () => {};
  private read: ReadMessages | undefined;

  constructor(
    private readonly url: string,
    private readonly onStatus: (status: ConnectionStatus) => void,
    private readonly deps: WebSocketsConnectorDeps = browserDeps,
  ) {}

  /** True once any socket has opened; it never goes back. */
  get hasConnected(): boolean {
    return this.everConnected;
  }

  init(onText: (text: string) => void, read?: ReadMessages): Promise<void> {
    this.onText = onText;
    this.read = read;
    return this.connect();
  }

  send(text: string): void {
    if (this.socket && this.socket.readyState === socketOpen) {
      this.socket.send(text);
      return;
    }
    log.warn("sendMessage, socket not connected");
  }

  send2(): void {
    // A plain browser has no window to command.
  }

  private connect(): Promise<void> {
    return new Promise((resolve, reject) => {
      const socket = this.deps.createSocket(this.url);
      this.socket = socket;
      let opened = false;
      socket.onopen = () => {
        opened = true;
        this.everConnected = true;
        this.reconnectDelayMs = initialReconnectDelayMs;
        this.onStatus("connected");
        resolve();
      };
      socket.onerror = (ev) => {
        if (!opened) reject(new Error("Websocket Error: " + describeEvent(ev)));
      };
      socket.onclose = (ev) => {
        if (!opened) reject(new Error("Websocket closed unexpectedly"));
        this.onStatus("disconnected");
        if (ev.code === normalClosure) return;
        this.reconnectDelayMs = nextReconnectDelay(this.reconnectDelayMs);
        log.warn("Socket close code: " + ev.code + ":" + closeCodeName(ev.code));
        this.deps.schedule(() => {
          this.onStatus("connecting");
          this.connect().catch((err: unknown) => log.warn("reconnect failed", err));
        }, this.reconnectDelayMs);
      };
      socket.onmessage = (ev) => {
        const data: unknown = ev.data;
        if (typeof data === "string" || !this.read) this.onText(String(data));
        else this.read.message(data);
      };
      socket.onfault = (err) => {
        if (this.read) this.read.fault(err);
        else log.error(err);
      };
    });
  }
}

function describeEvent(ev: Event): string {
  try {
    return JSON.stringify({ type: ev.type, isTrusted: ev.isTrusted });
  } catch {
    return String(ev);
  }
}
