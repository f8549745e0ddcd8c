import type { CommandCondition, CommandEntry, TCommand } from "../entities/command";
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
