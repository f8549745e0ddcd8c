import type { ServerMessage } from "../api/messages";
import { MessageTypes } from "../api/messages";

// Routing of server messages that answer no waiting request, by `messageType`. The parts of the
// client that handle a type register for it; unregistered types are ignored.

type PushHandler = (msg: ServerMessage) => void;

const handlers = new Map<string, PushHandler>();

export function onPush(messageType: string, handler: PushHandler): void {
  handlers.set(messageType, handler);
}

export function routePush(msg: ServerMessage): void {
  if (msg.messageType === MessageTypes.BackendLog) return;
  handlers.get(msg.messageType)?.(msg);
}
