import { create } from "zustand";
import type { CommandState } from "../entities/command";
import { emptyCommandState } from "../entities/command";

/** Owner of the command registry and the palette list. */
export const useCommandStore = create<CommandState>(() => emptyCommandState);
