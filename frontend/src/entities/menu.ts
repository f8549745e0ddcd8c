import type { CommandTargets, TargetedCommandId } from "./command";

/** One menu entry; the same record describes the client's menu bar and the native menu. */
export interface MenuItemContent {
  id: number;
  /** "-" makes a separator. */
  caption: string;
  /** The command the entry runs; its first key binding labels the entry. */
  command?: string;
  hotkey?: string;
  enabled?: boolean;
  children?: MenuItemContent[];
}

export const menuSeparatorCaption = "-";

/** A context-menu entry that runs a context-menu command on the item the menu was opened on. */
export type TargetedMenuEntry<K extends TargetedCommandId = TargetedCommandId> = {
  [P in K]: { caption: string; command: P; target: CommandTargets[P]; enabled?: boolean };
}[K];

/** A context-menu entry that runs a registered command of its own (no item needed). */
export interface CommandMenuEntry {
  caption: string;
  command: string;
  enabled?: boolean;
}

export interface SubmenuEntry {
  caption: string;
  children: ContextMenuEntry[];
  enabled?: boolean;
}

export interface SeparatorEntry {
  caption: typeof menuSeparatorCaption;
}

/**
 * One entry of a context menu. Every entry that does something names a command; `enabled`
 * false greys it out, and so does a command that is not registered or whose condition fails.
 */
export type ContextMenuEntry = TargetedMenuEntry | CommandMenuEntry | SubmenuEntry | SeparatorEntry;

export const menuSeparator: SeparatorEntry = { caption: menuSeparatorCaption };
