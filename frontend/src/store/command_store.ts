import { create } from "zustand";
import type { CommandState } from "../services/command_registry";
import { emptyCommandState } from "../services/command_registry";

/** Owner of the command registry and the palette list. */
export const useCommandStore = create<CommandState>(() => emptyCommandState);
