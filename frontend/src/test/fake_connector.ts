import { Api } from "../api/api";
import type { Connector } from "../api/connector";
import type { ServerMessage } from "../api/messages";
import { setApi } from "../services/api_instance";
import { routePush } from "../services/push_router";

// A stand-in for the back end: records what the page sends and lets a test answer or push.

export class FakeConnector implements Connector {
  sent: Record<string, unknown>[] = [];
  /** Window commands sent to the desktop or IPC host. */
  commands: string[] = [];
  receive: (text: string) => void = () => {};
  init(onText: (text: string) => void) {
    this.receive = onText;
    return Promise.resolve();
  }
  send(text: string) {
    this.sent.push(JSON.parse(text) as Record<string, unknown>);
  }
  send2(text: string) {
    this.commands.push(text);
  }
  last(): Record<string, unknown> {
    return this.sent.at(-1) ?? {};
  }
  /** The id of the last message sent. */
  lastId(): string {
    return String(this.last().messageId);
  }
  /** Answers the last message sent. */
  reply(msg: Partial<ServerMessage>) {
    const sourceMessageId = String(this.last().messageId);
    this.receive(JSON.stringify({ success: true, sourceMessageId, messageType: "x", ...msg }));
  }
  /** Sends a message that answers no request. */
  push(msg: Partial<ServerMessage>) {
    this.receive(JSON.stringify({ success: true, sourceMessageId: "", ...msg }));
  }
}

/** Makes a client API over `connector` the one the services use; alerts go to `onAlert`. */
export async function installApi(
  connector: Connector,
  onAlert: (message: string) => void = () => {},
): Promise<void> {
  const api = new Api({
    onStatus: () => {},
    alert: onAlert,
    reload: () => {},
    showAbout: () => {},
    onMenuItem: () => {},
    routePush,
  });
  await api.init("ipc", () => connector);
  setApi(api);
}
