import type { Connector } from "./connector";

// A host application may inject an IPC bridge as the global `ipc`; the client then talks to the
// back end only through it.

export interface IpcBridge {
  onMessage(fn: (text: string) => void): unknown;
  send(text: string): unknown;
  send2(text: string): unknown;
}

declare global {
  interface Window {
    ipc?: IpcBridge;
  }
}

export class IPCConnector implements Connector {
  constructor(private readonly bridge: IpcBridge) {}

  init(onText: (text: string) => void): Promise<void> {
    this.bridge.onMessage(onText);
    return Promise.resolve();
  }

  send(text: string): void {
    void this.bridge.send(text);
  }

  send2(text: string): void {
    void this.bridge.send2(text);
  }
}
