import { create } from "zustand";

// What the resource tree knows of the tables whose branches were opened: their columns, primary
// key and indexes, or that they are being read, or why reading them failed.

export interface TableDetailColumn {
  name: string;
  type: string;
}

export interface TableDetailIndex {
  name: string;
  columns: string[];
  unique: boolean;
  primary: boolean;
}

export type TableDetails =
  | { state: "loading" }
  | { state: "error"; message: string }
  | {
      state: "ready";
      columns: TableDetailColumn[];
      primaryKeys: string[];
      indexes: TableDetailIndex[];
    };

export const useTableDetails = create<{ details: Readonly<Record<string, TableDetails>> }>(() => ({
  details: {},
}));

/** The key of a table of a session in the details map. */
export function detailsKey(sessionId: string, tableName: string): string {
  return sessionId + "\u0000" + tableName;
}
