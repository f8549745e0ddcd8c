import { describe, expect, it } from "vitest";
import type { ConnectionStatus } from "./connector";
import { isLoadingRows } from "./large_result";
import { SocketTable } from "./socket_worker_core";
import type { FromWorker, ToWorker, WorkerSocketLike } from "./socket_worker_core";
import { SocketWorkerHost } from "./worker_socket";
import type { WorkerPort } from "./worker_socket";
import { WebSocketsConnector } from "./ws_connector";
import { bigCount, manyRows, message, set } from "../test/result_texts";

// The page's socket in a worker, with the worker's side run in the test: a fake server socket
// behind the worker's socket table, and a port that carries the messages both ways in order.

class ServerSocket implements WorkerSocketLike {
  onopen: ((ev: Event) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  sent: string[] = [];
  send(data: string) {
    this.sent.push(data);
  }
  close(code = 1000) {
    this.onclose?.({ code } as CloseEvent);
  }
  open() {
    this.onopen?.({} as Event);
  }
  push(text: string) {
    this.onmessage?.({ data: text } as MessageEvent);
  }
}

type Received = { text: string } | { msg: Record<string, unknown> } | { fault: string };

/** `beforeText` runs as each text arrives, before it is recorded. */
function rig(beforeText: (got: Received[]) => void = () => {}) {
  const servers: ServerSocket[] = [];
  const port: WorkerPort & { toPage: (m: FromWorker) => void } = {
    onmessage: null,
    onerror: null,
    postMessage: (m: ToWorker) => table.handle(m),
    toPage: (m) => port.onmessage?.({ data: m } as MessageEvent<FromWorker>),
  };
  const table = new SocketTable(
    (m) => port.toPage(m),
    () => {
      const s = new ServerSocket();
      servers.push(s);
      return s;
    },
    () => 0,
  );
  const host = new SocketWorkerHost(port);
  const statuses: ConnectionStatus[] = [];
  const timers: (() => void)[] = [];
  const connector = new WebSocketsConnector("ws://h/ws", (s) => statuses.push(s), {
    createSocket: (url) => host.createSocket(url),
    schedule: (fn) => timers.push(fn),
  });
  const got: Received[] = [];
  const init = connector.init(
    (text) => {
      beforeText(got);
      got.push({ text });
    },
    {
      message: (msg) => got.push({ msg: msg as Record<string, unknown> }),
      fault: (err) => got.push({ fault: String(err) }),
    },
  );
  return { servers, port, host, statuses, timers, connector, got, init };
}

const rowsOf = (msg: Record<string, unknown>) =>
  (msg.data as { resultSet: { data: unknown[] }[] }).resultSet[0]!.data;

describe("the page's socket in a worker", () => {
  it("passes every message in the order received, a large result's rows complete before the next", async () => {
    let rowsWhenNext = -1;
    let loadingWhenNext = true;
    const r = rig((got) => {
      const head = got.find((g) => "msg" in g && g.msg.messageType === "SCQueryResult");
      if (head && "msg" in head) {
        rowsWhenNext = rowsOf(head.msg).length;
        loadingWhenNext = isLoadingRows(rowsOf(head.msg));
      }
    });
    r.servers[0]!.open();
    await r.init;
    const big = message([set(manyRows(bigCount * 2, "r"))]);
    const file = JSON.stringify({
      messageType: "SCOpenStaticFileResult",
      sourceMessageId: "f",
      fileContents: "x".repeat(1 << 20),
    });
    const server = r.servers[0]!;
    server.push('{"messageType":"A"}');
    server.push(big);
    server.push('{"messageType":"B"}');
    server.push(file);
    expect(
      r.got.map((g) => ("text" in g ? g.text : "msg" in g ? g.msg.messageType : g.fault)),
    ).toEqual([
      '{"messageType":"A"}',
      "SCQueryResult",
      '{"messageType":"B"}',
      "SCOpenStaticFileResult",
    ]);
    // The result came in slices, yet was whole when the message after it arrived.
    expect(rowsWhenNext).toBe(bigCount * 2);
    expect(loadingWhenNext).toBe(false);
    expect((r.got[1] as { msg: unknown }).msg).toEqual(JSON.parse(big));
    // A large file text was read in the worker and arrives as its message.
    expect((r.got[3] as { msg: unknown }).msg).toEqual(JSON.parse(file));
  });

  it("writes only while open, and reconnects after an abnormal close as before", async () => {
    const r = rig();
    r.connector.send("early");
    r.servers[0]!.open();
    await r.init;
    r.connector.send("one");
    expect(r.servers[0]!.sent).toEqual(["one"]);
    r.servers[0]!.close(1006);
    expect(r.statuses).toEqual(["connected", "disconnected"]);
    r.connector.send("lost");
    r.timers.shift()!();
    r.servers[1]!.open();
    r.connector.send("two");
    expect(r.servers[1]!.sent).toEqual(["two"]);
    expect(r.statuses).toEqual(["connected", "disconnected", "connecting", "connected"]);
  });

  it("reports a result that cannot be read, keeps its rows so far and goes on with the next message", async () => {
    const r = rig();
    r.servers[0]!.open();
    await r.init;
    const text = message([set(manyRows(bigCount, "r"))]);
    const slices: FromWorker[] = [];
    r.port.postMessage = () => {};
    // The worker's reports of one result, with its second slice spoiled.
    const table = new SocketTable(
      (m) => slices.push(m),
      () => new ServerSocket(),
      () => 0,
    );
    table.handle({ op: "open", s: 1, url: "" });
    const worker = (table as unknown as { sockets: Map<number, ServerSocket> }).sockets.get(1)!;
    worker.push(text);
    expect(slices.filter((m) => m.k === "rows").length).toBeGreaterThan(2);
    const spoiled = slices.map((m, i) =>
      m.k === "rows" && i === 2 ? { ...m, r: { list: 0, rows: "[{" } } : m,
    );
    for (const m of spoiled) r.port.toPage(m);
    r.port.toPage({ s: 1, k: "text", t: '{"messageType":"after"}' });
    const kinds = r.got.map((g) => Object.keys(g)[0]);
    expect(kinds).toEqual(["msg", "fault", "text"]);
    const rows = rowsOf((r.got[0] as { msg: Record<string, unknown> }).msg);
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(bigCount);
    expect(isLoadingRows(rows)).toBe(false);
  });

  it("ends a result cut short by the socket's close, and passes the close on", async () => {
    const r = rig();
    r.servers[0]!.open();
    await r.init;
    const text = message([set(manyRows(bigCount, "r"))]);
    const reports: FromWorker[] = [];
    const table = new SocketTable(
      (m) => reports.push(m),
      () => new ServerSocket(),
      () => 0,
    );
    table.handle({ op: "open", s: 1, url: "" });
    (table as unknown as { sockets: Map<number, ServerSocket> }).sockets.get(1)!.push(text);
    r.port.toPage(reports[0]!);
    r.port.toPage(reports[1]!);
    r.port.toPage({ s: 1, k: "close", code: 1006 });
    const rows = rowsOf((r.got[0] as { msg: Record<string, unknown> }).msg);
    expect(isLoadingRows(rows)).toBe(false);
    expect(r.statuses).toEqual(["connected", "disconnected"]);
  });

  it("closes its sockets when the worker fails, and makes no more", async () => {
    const r = rig();
    r.servers[0]!.open();
    await r.init;
    r.port.onerror?.({} as ErrorEvent);
    expect(r.statuses).toEqual(["connected", "disconnected"]);
    expect(r.host.usable).toBe(false);
  });
});
