import type { RowCopyForm } from "../utils/copy_forms";

export type CommandType = "Generic" | "ConnectToDatabase" | "Disconnect" | "ExtensionCommand";

/** A command offered by the palette. */
export interface TCommand {
  id: string;
  name: string;
  commandType: CommandType;
  /** `connectionId` for connect commands, `sessionId` for disconnect commands, extension data. */
  commandData: Record<string, string>;
}

/**
 * When a command can run, as data: menus show entries whose command cannot run as disabled.
 * "always" is the default; "documentOpen" needs an open document.
 */
export type CommandCondition = "always" | "documentOpen";

/** A registered action, reachable by id from key bindings and menus. */
export interface CommandEntry {
  id: string;
  name: string;
  action: () => void;
  showInPalette: boolean;
  enabledWhen?: CommandCondition;
}

/** The command registry and the palette list. */
export interface CommandState {
  entries: CommandEntry[];
  palette: TCommand[];
  /** Context-menu commands, which act on the item given to them. */
  targeted: TargetedCommandTable;
}

export const emptyCommandState: CommandState = { entries: [], palette: [], targeted: {} };

// ---- commands of context menus: each acts on the item its menu was opened on ----

/** A connection, session, table or key of the resource tree or a welcome card. */
export interface ResourceTarget {
  connectionId: string;
  sessionId: string;
  /** A table's or a key's name. */
  name: string;
  /** The connection group a group's menu was opened on. */
  groupId?: string;
}

/** The text editor a menu was opened in. */
export interface TextEditorTarget {
  getSelectedText(): string;
  replaceSelection(text: string): void;
}

/** The item each context-menu command acts on, by command id. */
export interface CommandTargets {
  "pane.split-vertical": { paneId: string };
  "pane.split-horizontal": { paneId: string };
  "pane.close": { paneId: string };
  "split.set-ratio": { groupId: string; ratio: number };
  "split.merge": { groupId: string };
  "tab.activate": { paneId: string; documentId: string };
  "tab.close": { documentId: string };
  "tab.close-all-in-pane": { paneId: string };
  "resource.connect": ResourceTarget;
  "resource.edit-connection": ResourceTarget;
  "resource.duplicate-connection": ResourceTarget;
  "resource.delete-connection": ResourceTarget;
  "resource.database-info": ResourceTarget;
  "resource.new-query": ResourceTarget;
  "resource.rescan-keys": ResourceTarget;
  "resource.disconnect": ResourceTarget;
  "resource.schema-graph": ResourceTarget;
  "resource.command-line-client": ResourceTarget;
  "resource.refresh-table-list": ResourceTarget;
  "resource.view-data": ResourceTarget;
  "resource.export-data": ResourceTarget;
  "resource.view-schema": ResourceTarget;
  "resource.copy-table-name": ResourceTarget;
  "resource.open-view-data": ResourceTarget;
  "resource.show-view-definition": ResourceTarget;
  "resource.copy-view-name": ResourceTarget;
  "resource.rename-group": ResourceTarget;
  "resource.delete-group": ResourceTarget;
  "resource.create-group-in": ResourceTarget;
  "editor.cut": { editor: TextEditorTarget };
  "editor.copy": { editor: TextEditorTarget };
  "editor.paste": { editor: TextEditorTarget };
  "query.run-selection": { documentId: string };
  "table.sort": { documentId: string; column: number; order: "ascending" | "descending" };
  "table.copy-column": { documentId: string; column: number; form: "names" | "lines" | "json" };
  "table.set-null": { documentId: string; row: number; column: number };
  "table.copy-row": { documentId: string; row: number; form: RowCopyForm };
  "table.delete-row": { documentId: string; row: number };
  "table.show-changes-sql": { documentId: string };
  "copy-value": { text: string };
  "open-hex-viewer": { hexContents: string[] };
}

export type TargetedCommandId = keyof CommandTargets;

/** A registered context-menu command: it runs on the item it is given. */
export interface TargetedCommand<K extends TargetedCommandId = TargetedCommandId> {
  id: K;
  name: string;
  run: (target: CommandTargets[K]) => void;
}

/** The registered context-menu commands by id. */
export type TargetedCommandTable = { [K in TargetedCommandId]?: TargetedCommand<K> };
