// A connector carries message texts between the page and the back end. Three exist: the desktop
// window's bound calls, a WebSocket to `talu server`, and an IPC bridge injected by a host page.

export type ConnectorType = "desktop" | "websockets" | "ipc";

export type ConnectionStatus = "connected" | "connecting" | "disconnected";

export interface Connector {
  /** Registers the receiver of every server message text; resolves once messages can flow. */
  init(onText: (text: string) => void): Promise<void>;
  /** Sends one client message. */
  send(text: string): void;
  /** Sends one window command; only the desktop and IPC connectors carry them. */
  send2(text: string): void;
}
