import type { ConnectionStatus, Connector } from "./connector";
import { log } from "../utils/log";

// WebSocket connector for a page served by `talu server`. A socket that closes abnormally is
// reopened after a delay that doubles up to its ceiling; a normal close (1000) ends the link.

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
  send(data: string): void;
}

export interface WebSocketsConnectorDeps {
  createSocket: (url: string) => SocketLike;
  schedule: (fn: () => void, ms: number) => void;
}

const socketOpen = 1;

const browserDeps: WebSocketsConnectorDeps = {
  createSocket: (url) => new WebSocket(url),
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

  constructor(
    private readonly url: string,
    private readonly onStatus: (status: ConnectionStatus) => void,
    private readonly deps: WebSocketsConnectorDeps = browserDeps,
  ) {}

  /** True once any socket has opened; it never goes back. */
  get hasConnected(): boolean {
    return this.everConnected;
  }

  init(onText: (text: string) => void): Promise<void> {
    this.onText = onText;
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
      socket.onmessage = (ev) => this.onText(String(ev.data));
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
