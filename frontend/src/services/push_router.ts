import type { BaseServerMessage } from "../api/messages";
import { MessageTypes } from "../api/messages";
import type { Pushes, PushType } from "../api/protocol";

// Routing of server messages that answer no waiting request, by `messageType`. The parts of the
// client that handle a type register for it (several parts may register for one type; each
// takes the messages that concern it); unregistered types are ignored.

type RoutedHandler = (msg: BaseServerMessage) => void;

const handlers = new Map<string, RoutedHandler[]>();

/** Registers the handler of one push type; the returned function removes it again. */
export function onPush<T extends PushType>(
  messageType: T,
  handler: (msg: Pushes[T]) => void,
): () => void {
  // The one point where a pushed record is taken for the type the protocol gives it.
  const routed: RoutedHandler = (msg) => handler(msg as Pushes[T]);
  handlers.set(messageType, [...(handlers.get(messageType) ?? []), routed]);
  return () => {
    const rest = (handlers.get(messageType) ?? []).filter((h) => h !== routed);
    if (rest.length > 0) handlers.set(messageType, rest);
    else handlers.delete(messageType);
  };
}

export function routePush(msg: BaseServerMessage): void {
  if (msg.messageType === MessageTypes.BackendLog) return;
  for (const handler of handlers.get(msg.messageType) ?? []) handler(msg);
}
