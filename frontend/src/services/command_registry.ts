import type {
  CommandEntry,
  CommandState,
  TCommand,
  TargetedCommand,
  TargetedCommandId,
  TargetedCommandTable,
} from "../entities/command";
import type { TargetedMenuEntry } from "../entities/menu";
import { newUuid } from "../api/uuid";

// The command registry and the palette list, as pure updates of one state value. The client store
// holds the value; key bindings, menus and the palette read it.

export type { CommandState } from "../entities/command";
export { emptyCommandState } from "../entities/command";

export const refreshTableContentsId = "refresh-table-contents";

function genericRecord(entry: CommandEntry): TCommand {
  return { id: entry.id, name: entry.name, commandType: "Generic", commandData: {} };
}

export function registerCommand(state: CommandState, entry: CommandEntry): CommandState {
  return {
    ...state,
    entries: [...state.entries, entry],
    palette: entry.showInPalette ? [...state.palette, genericRecord(entry)] : state.palette,
  };
}

export function removeCommand(state: CommandState, id: string): CommandState {
  return {
    ...state,
    entries: state.entries.filter((e) => e.id !== id),
    palette: state.palette.filter((c) => !(c.commandType === "Generic" && c.id === id)),
  };
}

/** Shows or hides a registered command in the palette; showing appends it at the end. */
export function setShownInPalette(state: CommandState, id: string, shown: boolean): CommandState {
  const entry = state.entries.find((e) => e.id === id);
  if (!entry) return state;
  const palette = state.palette.filter((c) => !(c.commandType === "Generic" && c.id === id));
  return {
    ...state,
    entries: state.entries.map((e) => (e.id === id ? { ...e, showInPalette: shown } : e)),
    palette: shown ? [...palette, genericRecord(entry)] : palette,
  };
}

/** Replaces the connect commands by one per saved connection. */
export function setConnectCommands(
  state: CommandState,
  connections: readonly { id: string; name: string }[],
): CommandState {
  const kept = state.palette.filter((c) => c.commandType !== "ConnectToDatabase");
  const connect = connections.map<TCommand>((c) => ({
    id: newUuid(),
    name: "Connect to " + c.name,
    commandType: "ConnectToDatabase",
    commandData: { connectionId: c.id },
  }));
  return { ...state, palette: [...kept, ...connect] };
}

/** A new session replaces its connection's connect command by a disconnect command. */
export function addSessionCommands(
  state: CommandState,
  session: { sessionId: string; connectionId: string; sessionName: string },
): CommandState {
  const palette = state.palette.filter(
    (c) =>
      !(
        (c.commandType === "ConnectToDatabase" &&
          c.commandData.connectionId === session.connectionId) ||
        (c.commandType === "Disconnect" && c.commandData.sessionId === session.sessionId)
      ),
  );
  palette.push({
    id: newUuid(),
    name: "Disconnect from " + session.sessionName,
    commandType: "Disconnect",
    commandData: { sessionId: session.sessionId },
  });
  return { ...state, palette };
}

export function removeSessionCommands(state: CommandState, sessionId: string): CommandState {
  return {
    ...state,
    palette: state.palette.filter(
      (c) => !(c.commandType === "Disconnect" && c.commandData.sessionId === sessionId),
    ),
  };
}

/** What running a command may need from the rest of the client. */
export interface CommandRunner {
  openSession(connectionId: string): void;
  closeSession(sessionId: string): void;
  runExtensionCommand(command: TCommand): void;
  alert(message: string): void;
  reloadPage(): void;
}

export function runCommandRecord(state: CommandState, command: TCommand, run: CommandRunner): void {
  switch (command.commandType) {
    case "ExtensionCommand":
      run.runExtensionCommand(command);
      return;
    case "ConnectToDatabase":
      run.openSession(command.commandData.connectionId ?? "");
      return;
    case "Disconnect":
      run.closeSession(command.commandData.sessionId ?? "");
      return;
    case "Generic":
      state.entries.find((e) => e.name === command.name)?.action();
  }
}

/**
 * Runs the registered command with this id (key bindings, menus); unknown ids do nothing. (The
 * table refresh is a registered command: reloading the page would lose every open document.)
 */
export function runCommandById(state: CommandState, id: string, _run: CommandRunner): void {
  const entry = state.entries.find((e) => e.id === id);
  entry?.action();
}

/** Registers a context-menu command, replacing one of the same id. */
export function registerTargetedCommand<K extends TargetedCommandId>(
  state: CommandState,
  command: TargetedCommand<K>,
): CommandState {
  const targeted: TargetedCommandTable = { ...state.targeted, [command.id]: command };
  return { ...state, targeted };
}

export function removeTargetedCommand(state: CommandState, id: TargetedCommandId): CommandState {
  const targeted: TargetedCommandTable = { ...state.targeted };
  delete targeted[id];
  return { ...state, targeted };
}

/** Runs the command of a context-menu entry on the entry's item; unknown ids do nothing. */
export function runTargetedEntry<K extends TargetedCommandId>(
  state: CommandState,
  entry: TargetedMenuEntry<K>,
): void {
  state.targeted[entry.command]?.run(entry.target);
}
