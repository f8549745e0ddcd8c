import type { CommandEntry, TCommand } from "../entities/command";
import { useCommandStore } from "../store/command_store";
import * as registry from "./command_registry";
import type { CommandRunner } from "./command_registry";
import { showAlert } from "./ui_actions";

// The command manager: registers actions and runs them by id or from the palette. Opening and
// closing sessions and extension commands are handed to whoever installed them.

const runner: CommandRunner = {
  openSession: () => {},
  closeSession: () => {},
  runExtensionCommand: () => {},
  alert: (message) => showAlert("", message),
  reloadPage: () => window.location.reload(),
};

export function setCommandRunner(patch: Partial<CommandRunner>): void {
  Object.assign(runner, patch);
}

export function registerCommand(entry: CommandEntry): void {
  useCommandStore.setState((s) => registry.registerCommand(s, entry));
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
