import type {
  CommandCondition,
  CommandEntry,
  TCommand,
  TargetedCommand,
  TargetedCommandId,
} from "../entities/command";
import type { ContextMenuEntry } from "../entities/menu";
import { useCommandStore } from "../store/command_store";
import { useLayoutStore } from "../store/layout_store";
import { runExtensionCommand } from "../extensions/extension_host";
import * as registry from "./command_registry";
import type { CommandRunner } from "./command_registry";
import { connect, disconnect } from "./sessions";
import { showAlert } from "./ui_actions";

// The command manager: registers actions and runs them by id or from the palette; connect and
// disconnect commands open and close sessions.

const runner: CommandRunner = {
  openSession: (id) => void connect(id),
  closeSession: (id) => void disconnect(id),
  runExtensionCommand,
  alert: (message) => showAlert("", message),
  reloadPage: () => window.location.reload(),
};

/** Registers a command; the returned function removes it again. */
export function registerCommand(entry: CommandEntry): () => void {
  useCommandStore.setState((s) => registry.registerCommand(s, entry));
  return () => {
    if (useCommandStore.getState().entries.includes(entry)) removeCommand(entry.id);
  };
}

export function removeCommand(id: string): void {
  useCommandStore.setState((s) => registry.removeCommand(s, id));
}

export function setShownInPalette(id: string, shown: boolean): void {
  useCommandStore.setState((s) => registry.setShownInPalette(s, id, shown));
}

export function runCommandById(id: string): void {
  registry.runCommandById(useCommandStore.getState(), id, runner);
}

export function runCommand(command: TCommand): void {
  registry.runCommandRecord(useCommandStore.getState(), command, runner);
}

export function hasCommand(id: string): boolean {
  return useCommandStore.getState().entries.some((e) => e.id === id);
}

/** Whether a condition holds now. */
export function conditionHolds(condition: CommandCondition = "always"): boolean {
  switch (condition) {
    case "always":
      return true;
    case "documentOpen":
      return useLayoutStore.getState().documents.length > 0;
  }
}

/** A command can run when it is registered and its condition holds. */
export function commandEnabled(id: string): boolean {
  const entry = useCommandStore.getState().entries.find((e) => e.id === id);
  return entry !== undefined && conditionHolds(entry.enabledWhen);
}

/** Registers a context-menu command; the returned function removes it again. */
export function registerTargetedCommand<K extends TargetedCommandId>(
  command: TargetedCommand<K>,
): () => void {
  useCommandStore.setState((s) => registry.registerTargetedCommand(s, command));
  return () => {
    if (useCommandStore.getState().targeted[command.id] === command) {
      useCommandStore.setState((s) => registry.removeTargetedCommand(s, command.id));
    }
  };
}

/** Whether the command a context-menu entry names is registered (submenus and separators: yes). */
export function contextEntryRegistered(entry: ContextMenuEntry): boolean {
  if ("target" in entry) return useCommandStore.getState().targeted[entry.command] !== undefined;
  if ("command" in entry) return hasCommand(entry.command);
  return true;
}

/** An entry can be chosen when it is not switched off and its command can run. */
export function contextEntryEnabled(entry: ContextMenuEntry): boolean {
  if ("enabled" in entry && entry.enabled === false) return false;
  if ("target" in entry) return contextEntryRegistered(entry);
  if ("command" in entry) return commandEnabled(entry.command);
  return true;
}

/** Runs the command a context-menu entry names, on the entry's item when it has one. */
export function runContextEntry(entry: ContextMenuEntry): void {
  if (!contextEntryEnabled(entry)) return;
  if ("target" in entry) registry.runTargetedEntry(useCommandStore.getState(), entry);
  else if ("command" in entry) runCommandById(entry.command);
}
