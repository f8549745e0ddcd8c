// A connector carries message texts between the page and the back end. Three exist: the desktop
// window's bound calls, a WebSocket to `talu server`, and an IPC bridge injected by a host page.

export type ConnectorType = "desktop" | "websockets" | "ipc";

export type ConnectionStatus = "connected" | "connecting" | "disconnected";

/** Receives the server messages a connector has already read, where it reads any. */
export interface ReadMessages {
  /** A parsed server message (a query result's rows may still be arriving). */
  message(msg: unknown): void;
  /** A message that could not be read whole. */
  fault(err: unknown): void;
}

export interface Connector {
  /**
   * Registers the receiver of every server message text, and of the messages the connector read
   * itself; resolves once messages can flow.
   */
  init(onText: (text: string) => void, read?: ReadMessages): Promise<void>;
  /** Sends one client message. */
  send(text: string): void;
  /** Sends one window command; only the desktop and IPC connectors carry them. */
  send2(text: string): void;
}
