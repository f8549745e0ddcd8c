import { create } from "zustand";

// What the back end announced about a newer release: its version record with the download's
// size added. Null until an announcement arrives and again once the user starts the update.

export interface UpdateRelease {
  version?: string;
  size: number;
  [key: string]: unknown;
}

interface UpdateState {
  release: UpdateRelease | null;
}

export const useUpdateStore = create<UpdateState>(() => ({ release: null }));
