import type { Connector } from "./connector";

// The desktop window binds one object into the page, `window.taluDesktop`:
//   Msg(text)              hands one client message to the back end
//   ShellMsg(text)         performs one window command
//   GetSavedWindowSize()   the saved window size
//   EventsOn(name, fn)     subscribes to a window event; server messages arrive as "msg"
//   OnFileDrop(fn, useDropTarget)  registers the page's file-drop handler
// Calls may return promises; their results are not used here.

export interface DesktopBridge {
  Msg(text: string): unknown;
  ShellMsg(text: string): unknown;
  GetSavedWindowSize?(): unknown;
  EventsOn(name: string, fn: (text: string) => void): unknown;
  OnFileDrop?(fn: () => void, useDropTarget: boolean): unknown;
}

declare global {
  interface Window {
    taluDesktop?: DesktopBridge;
  }
}

export class DesktopConnector implements Connector {
  constructor(private readonly bridge: DesktopBridge) {}

  init(onText: (text: string) => void): Promise<void> {
    this.bridge.EventsOn("msg", onText);
    return Promise.resolve();
  }

  send(text: string): void {
    void this.bridge.Msg(text);
  }

  send2(text: string): void {
    void this.bridge.ShellMsg(text);
  }
}
