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
}

export const emptyCommandState: CommandState = { entries: [], palette: [] };
