import { SocketTable } from "./socket_worker_core";
import type { FromWorker, ToWorker } from "./socket_worker_core";

// The worker that owns the page's WebSockets: the browser receives and decodes each message here,
// and the large ones are read here too, so that the page's own thread stays free to paint.

const scope = self as unknown as {
  postMessage(msg: FromWorker): void;
  onmessage: ((ev: MessageEvent<ToWorker>) => void) | null;
};
const table = new SocketTable(
  (msg) => scope.postMessage(msg),
  (url) => new WebSocket(url),
  () => performance.timeOrigin + performance.now(),
);
scope.onmessage = (ev) => table.handle(ev.data);
