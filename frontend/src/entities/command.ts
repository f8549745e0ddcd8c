export type CommandType = "Generic" | "ConnectToDatabase" | "Disconnect" | "ExtensionCommand";

/** A command offered by the palette. */
export interface TCommand {
  id: string;
  name: string;
  commandType: CommandType;
  /** `connectionId` for connect commands, `sessionId` for disconnect commands, extension data. */
  commandData: Record<string, string>;
}

/** A registered action, reachable by id from key bindings and menus. */
export interface CommandEntry {
  id: string;
  name: string;
  action: () => void;
  showInPalette: boolean;
}
