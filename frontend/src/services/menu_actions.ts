import { findMenuItem } from "../data/main_menu";
import { runCommandById } from "./commands";

// A main-menu entry, clicked in the client's bar or in the native menu, runs the command it names.

export function runMenuAction(menuItemId: number): void {
  const command = findMenuItem(menuItemId)?.command;
  if (command) runCommandById(command);
}
