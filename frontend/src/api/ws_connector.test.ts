import { describe, expect, it } from "vitest";
import type { ConnectionStatus } from "./connector";
import type { SocketLike } from "./ws_connector";
import { WebSocketsConnector, nextReconnectDelay, webSocketUrl } from "./ws_connector";

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: string[] = [];
  onopen: ((ev: Event) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  send(data: string) {
    this.sent.push(data);
  }
  open() {
    this.readyState = 1;
    this.onopen?.({} as Event);
  }
  close(code: number) {
    this.readyState = 3;
    this.onclose?.({ code } as CloseEvent);
  }
}

function harness() {
  const sockets: FakeSocket[] = [];
  const delays: number[] = [];
  const timers: (() => void)[] = [];
  const statuses: ConnectionStatus[] = [];
  const connector = new WebSocketsConnector("ws://h/ws", (s) => statuses.push(s), {
    createSocket: () => {
      const s = new FakeSocket();
      sockets.push(s);
      return s;
    },
    schedule: (fn, ms) => {
      delays.push(ms);
      timers.push(fn);
    },
  });
  const fire = () => timers.shift()?.();
  return { connector, sockets, delays, statuses, fire };
}

describe("reconnect delays", () => {
  it("doubles from 200 ms while below 8000 ms, then stays", () => {
    const seq: number[] = [];
    let d = 200;
    for (let i = 0; i < 8; i++) seq.push((d = nextReconnectDelay(d)));
    expect(seq).toEqual([400, 800, 1600, 3200, 6400, 12800, 12800, 12800]);
  });

  it("reconnects after abnormal closes with growing delays and resets after an open", async () => {
    const h = harness();
    const init = h.connector.init(() => {});
    h.sockets[0]!.open();
    await init;
    h.sockets[0]!.close(1006);
    for (let i = 0; i < 6; i++) {
      h.fire();
      h.sockets.at(-1)!.close(1006);
    }
    expect(h.delays).toEqual([400, 800, 1600, 3200, 6400, 12800, 12800]);
    h.fire();
    h.sockets.at(-1)!.open();
    h.sockets.at(-1)!.close(1006);
    expect(h.delays.at(-1)).toBe(400);
    expect(h.statuses.slice(0, 4)).toEqual([
      "connected",
      "disconnected",
      "connecting",
      "disconnected",
    ]);
  });

  it("does not reconnect after a normal close", async () => {
    const h = harness();
    const init = h.connector.init(() => {});
    h.sockets[0]!.open();
    await init;
    h.sockets[0]!.close(1000);
    expect(h.delays).toEqual([]);
    expect(h.statuses).toEqual(["connected", "disconnected"]);
  });

  it("fails the first connect when the socket closes before opening, and keeps trying", async () => {
    const h = harness();
    const init = h.connector.init(() => {});
    h.sockets[0]!.close(1006);
    await expect(init).rejects.toThrow("Websocket closed unexpectedly");
    expect(h.delays).toEqual([400]);
  });
});

describe("sending", () => {
  it("writes only while the socket is open and passes frames to the receiver", async () => {
    const h = harness();
    const got: string[] = [];
    const init = h.connector.init((t) => got.push(t));
    h.connector.send("early");
    h.sockets[0]!.open();
    await init;
    h.connector.send("late");
    h.sockets[0]!.onmessage?.({ data: "frame" } as MessageEvent);
    expect(h.sockets[0]!.sent).toEqual(["late"]);
    expect(got).toEqual(["frame"]);
  });
});

describe("socket address", () => {
  it.each([
    [{ host: "127.0.0.1:4575", protocol: "http:" }, false, "ws://127.0.0.1:4575/ws"],
    [{ host: "example.test:8080", protocol: "https:" }, false, "wss://example.test:8080/ws"],
    [{ host: "localhost:5173", protocol: "http:" }, true, "ws://127.0.0.1:4575/ws"],
  ])("%j (development %s) is %s", (location, dev, expected) => {
    expect(webSocketUrl(location, dev)).toBe(expected);
  });
});
