import type { ConnectionStatus, Connector, ConnectorType } from "./connector";
import type {
  BaseServerMessage,
  Connection,
  Extension,
  FileInfo,
  ResourceGroup,
  ServerMessage,
  SessionInfo,
  ShellMsg,
  UserConfig,
  WorkspaceInfo,
} from "./messages";
import { MessageTypes } from "./messages";
import type {
  AnsweredType,
  DesktopMenuItemMessage,
  FieldsArg,
  ReplyOf,
  RequestFields,
  RequestType,
} from "./protocol";
import { beginLargeResult } from "./large_result";
import { newUuid } from "./uuid";
import { log } from "../utils/log";

// The API object: the one way the rest of the client reaches the back end. It owns the connector,
// the table of requests waiting for their reply and the workspace id of the back end it talks to.
// It knows nothing of React or of the client store; the page wires it up through `ApiHooks`.

export const connectorFailedText =
  "Cannot establish websocket connection. Check backend process and network connection.";
export const workspaceMismatchText = "Workspace id mismatch";
export const connectorCatchText = "connector catch: ";

export interface ApiHooks {
  onStatus(status: ConnectionStatus): void;
  alert(message: string): void;
  reload(): void;
  showAbout(): void;
  onMenuItem(menuItemId: number): void;
  /** Routes a server message that answers no waiting request. */
  routePush(msg: ServerMessage): void;
}

interface FailureWatch {
  onFailure: (error: string) => void;
  timer: ReturnType<typeof setTimeout>;
}

interface PendingReply {
  resolve: (msg: ServerMessage) => void;
  reject: (err: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

/** How long a request waits for its reply before it fails. */
export const defaultReplyTimeoutMs = 30_000;
/** Requests whose reply comes only when slow work has ended (connecting, writing rows, ...). */
export const slowReplyTimeoutMs = 300_000;
const slowRequests = new Set([
  "CSOpenConnectionMsg",
  "CSTestConnectionMsg",
  "CSSaveTableChangesMsg",
  "CSAddNewRecordsToTableMsg",
  "CSShellExecuteMsg",
  "CSSetupSampleDatabase",
  "CSCloseSessionMsg",
  "CSSaveStaticFileMsg",
  "CSOpenStaticFileMsg",
]);

export const connectionLostText = "The connection to the back end was lost before it answered.";
/** The error of a failed reply that names none. */
export const unknownFailureText = "The back end reported a failure without a reason.";

/** The error of a request that got no reply in time. */
export function noReplyText(type: string, ms: number): string {
  return `The back end did not answer "${type}" within ${Math.round(ms / 1000)} seconds.`;
}

/** Thrown by requests that got no reply: in time, or before the connection was lost. */
export class NoReplyError extends Error {}

/** A failed reply may be a bare envelope instead of the record of its type. */
export interface FailedReply extends BaseServerMessage {
  success: false;
}

/** Thrown by requests whose reply carries `success` false. */
export class RequestError extends Error {
  constructor(
    message: string,
    readonly reply: BaseServerMessage,
  ) {
    super(message);
  }
}

function isDesktopMenuItem(msg: BaseServerMessage): msg is DesktopMenuItemMessage {
  return msg.messageType === MessageTypes.DesktopMenuItem;
}

export class Api {
  private connectorTypeValue: ConnectorType | null = null;
  private connector: Connector | null = null;
  private readonly pending = new Map<string, PendingReply>();
  /** Messages answered only when they fail, by id: what to do with the failure. */
  private readonly failureWatches = new Map<string, FailureWatch>();
  private workspaceIdValue = "";
  /** Receives server messages of type "ShellMessage". */
  shellListener: ((msg: ServerMessage) => void) | null = null;

  constructor(private readonly hooks: ApiHooks) {}

  get connectorType(): ConnectorType | null {
    return this.connectorTypeValue;
  }

  get workspaceId(): string {
    return this.workspaceIdValue;
  }

  /** Number of requests still waiting for their reply. */
  get pendingCount(): number {
    return this.pending.size;
  }

  /**
   * Installs the connector and starts it. `make` receives the status function that a WebSocket
   * connector reports through; the other connectors are connected at once.
   */
  async init(
    type: ConnectorType,
    make: (onStatus: (status: ConnectionStatus) => void) => Connector,
  ): Promise<void> {
    this.connectorTypeValue = type;
    const onStatus = (status: ConnectionStatus) => {
      // Nothing sent on a closed connection is answered: its requests fail now.
      if (status === "disconnected") this.failPending(connectionLostText);
      if (status === "connected") {
        this.handshake().catch((err: unknown) => log.warn("handshake failed", err));
      }
      this.hooks.onStatus(status);
    };
    this.connector = make(onStatus);
    if (type !== "websockets") this.hooks.onStatus("connected");
    try {
      await this.connector.init((text) => this.receive(text), {
        message: (msg) => this.receiveMessage(msg),
        fault: (err) => this.reportReadFailure(err),
      });
    } catch (err) {
      log.error(err);
      this.hooks.alert(connectorFailedText);
    }
  }

  /** Handles one server message text. */
  receive(text: string): void {
    try {
      // A large query result is routed with its first rows; the rest are read in slices.
      const large = beginLargeResult(text);
      if (large) {
        this.route(large.message as ServerMessage);
        large.rest().catch((err: unknown) => this.reportReadFailure(err));
        return;
      }
      this.deliver(JSON.parse(text));
    } catch (err) {
      this.reportReadFailure(err);
    }
  }

  /** Handles one server message the connector has already parsed. */
  receiveMessage(msg: unknown): void {
    try {
      this.deliver(msg);
    } catch (err) {
      this.reportReadFailure(err);
    }
  }

  private reportReadFailure(err: unknown): void {
    log.error(err);
    this.hooks.alert(connectorCatchText + JSON.stringify(String(err)));
  }

  private deliver(msg: unknown): void {
    if (typeof msg !== "object" || msg === null || Array.isArray(msg)) {
      log.warn("dropped server message that is not an object");
      return;
    }
    const serverMsg = msg as ServerMessage;
    if (serverMsg.messageType === MessageTypes.ShellMessage) {
      this.shellListener?.(serverMsg);
      return;
    }
    this.route(serverMsg);
  }

  private route(msg: ServerMessage): void {
    if (msg.messageType === MessageTypes.ShowAboutDialog) {
      this.hooks.showAbout();
      return;
    }
    if (isDesktopMenuItem(msg)) {
      this.hooks.onMenuItem(Number(msg.data?.menuItemId));
      return;
    }
    const source = typeof msg.sourceMessageId === "string" ? msg.sourceMessageId : "";
    const watch = source ? this.failureWatches.get(source) : undefined;
    if (watch) {
      this.failureWatches.delete(source);
      clearTimeout(watch.timer);
      if (msg.success === false) watch.onFailure(msg.errorMessage || unknownFailureText);
      return;
    }
    const reply = source ? this.pending.get(source) : undefined;
    if (reply) {
      this.pending.delete(source);
      clearTimeout(reply.timer);
      reply.resolve(msg);
      return;
    }
    this.hooks.routePush(msg);
  }

  /**
   * Sends a client message and returns its first reply, whatever its outcome: the reply record
   * of the type, or on failure possibly a bare envelope.
   */
  async call<T extends AnsweredType>(
    type: T,
    ...fields: FieldsArg<T>
  ): Promise<ReplyOf<T> | FailedReply> {
    const messageId = newUuid();
    const reply = await this.sendWithId(
      messageId,
      JSON.stringify({ type, messageId, ...fields[0] }),
    );
    // The one point where a received record is taken for the type the protocol gives it.
    return reply as ReplyOf<T> | FailedReply;
  }

  /** Sends a client message; resolves with the reply on success, rejects with its error text. */
  async request<T extends AnsweredType>(type: T, ...fields: FieldsArg<T>): Promise<ReplyOf<T>> {
    const reply = await this.call(type, ...fields);
    if (!reply.success) throw new RequestError(reply.errorMessage ?? "", reply);
    return reply;
  }

  /** Sends a client message without waiting for a reply. */
  post<T extends RequestType>(type: T, ...fields: FieldsArg<T>): void {
    this.connector?.send(JSON.stringify({ type, messageId: newUuid(), ...fields[0] }));
  }

  /**
   * Sends a client message that the back end answers only when it fails (a save it could not
   * write); `onFailure` receives the error. Without an answer within the reply time it was done.
   * When the connection is lost first, its outcome is unknown and that is the failure reported.
   */
  postReportingFailure<T extends RequestType>(
    type: T,
    fields: RequestFields<T>,
    onFailure: (error: string) => void,
  ): void {
    const messageId = newUuid();
    const timer = setTimeout(() => this.failureWatches.delete(messageId), defaultReplyTimeoutMs);
    this.failureWatches.set(messageId, { onFailure, timer });
    this.connector?.send(JSON.stringify({ type, messageId, ...fields }));
  }

  /** Sends a raw client message text under its own `messageId`; resolves with the whole reply. */
  sendRaw(text: string): Promise<ServerMessage> {
    const parsed = JSON.parse(text) as { messageId?: unknown };
    const id = typeof parsed.messageId === "string" ? parsed.messageId : "";
    return this.sendWithId(id, text);
  }

  private sendWithId(messageId: string, text: string): Promise<ServerMessage> {
    return new Promise((resolve, reject) => {
      // A request without an id can never be answered: replies with an empty source id are pushes.
      if (messageId) {
        const type = requestType(text);
        const ms = slowRequests.has(type) ? slowReplyTimeoutMs : defaultReplyTimeoutMs;
        const timer = setTimeout(() => {
          if (!this.pending.delete(messageId)) return;
          log.warn("no reply in time", type, messageId);
          reject(new NoReplyError(noReplyText(type, ms)));
        }, ms);
        this.pending.set(messageId, { resolve, reject, timer });
      }
      this.connector?.send(text);
    });
  }

  /** Fails every request still waiting for its reply. */
  private failPending(message: string): void {
    const waiting = [...this.pending.values()];
    const watched = [...this.failureWatches.values()];
    this.pending.clear();
    this.failureWatches.clear();
    for (const p of waiting) {
      clearTimeout(p.timer);
      p.reject(new NoReplyError(message));
    }
    for (const w of watched) {
      clearTimeout(w.timer);
      w.onFailure(message);
    }
  }

  /** Passes a window command to the desktop or IPC host; a plain browser has none. */
  sendShellMessage(type: string, data: Record<string, unknown> = {}): void {
    if (this.connectorTypeValue === "websockets" || !this.connector) return;
    const msg: ShellMsg = { type, data };
    this.connector.send2(JSON.stringify(msg));
  }

  async handshake(): Promise<WorkspaceInfo> {
    const info = (await this.request("CSHandShakeMsg")).workspaceInfo;
    this.checkWorkspace(info.workspaceId);
    return info;
  }

  /** A back end that answers with another workspace id has restarted since the last handshake. */
  private checkWorkspace(id: string): void {
    if (!this.workspaceIdValue) {
      this.workspaceIdValue = id;
      return;
    }
    if (id === this.workspaceIdValue) return;
    if (this.connectorTypeValue === "websockets") this.hooks.reload();
    else this.hooks.alert(workspaceMismatchText);
  }

  async getUserConfig(): Promise<UserConfig> {
    return (await this.request("CSGetUserConfigMsg")).userConfig;
  }

  async saveUserConfig(userConfig: UserConfig): Promise<void> {
    await this.request("CSSaveUserConfigMsg", { userConfig });
  }

  async openStaticFile(filePath: string, readBase64 = false): Promise<string> {
    const reply = await this.request("CSOpenStaticFileMsg", { filePath, readBase64 });
    return reply.fileContents;
  }

  async getStaticFileInfo(filePath: string): Promise<FileInfo> {
    return (await this.request("CSGetStaticFileInfoMsg", { filePath })).fileInfo;
  }

  async saveStaticFile(filePath: string, fileContents: string): Promise<void> {
    await this.request("CSSaveStaticFileMsg", { filePath, fileContents });
  }

  async getFilesInFolder(folder: string, onlyFolders = false): Promise<FileInfo[]> {
    const reply = await this.request("CSGetFilesInFolderMsg", {
      folder,
      includeHidden: false,
      onlyFolders,
    });
    return reply.data ?? [];
  }

  async getExtensionList(): Promise<Extension[]> {
    return (await this.request("CSGetExtensionListMsg")).extensions ?? [];
  }

  async getConnections(): Promise<{ connections: Connection[]; resourceGroups: ResourceGroup[] }> {
    const reply = await this.request("CSGetConnectionsMsg");
    return {
      connections: reply.connections ?? [],
      resourceGroups: reply.resourceGroups ?? [],
    };
  }

  async getSessions(): Promise<SessionInfo[]> {
    return (await this.request("CSGetSessionsMsg")).sessionInfo ?? [];
  }

  async setupSampleDatabase(): Promise<BaseServerMessage> {
    return this.request("CSSetupSampleDatabase");
  }
}

function requestType(text: string): string {
  try {
    const parsed = JSON.parse(text) as { type?: unknown };
    return typeof parsed.type === "string" ? parsed.type : "";
  } catch {
    return "";
  }
}
