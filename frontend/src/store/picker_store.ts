import { create } from "zustand";

// The open file or folder picker, if any. Pickers sit above the documents and below the alert
// dialog, so that an error can be shown while the picker stays open.

export interface FilePickerRequest {
  kind: "file";
  /** A new id per request: the answer goes to the caller that opened this one. */
  id: string;
  title: string;
  initialPath: string;
  save: boolean;
}

export interface FolderPickerRequest {
  kind: "folder";
  id: string;
  title: string;
  initialPath: string;
}

export type PickerRequest = FilePickerRequest | FolderPickerRequest;

export const usePickerStore = create<{ request: PickerRequest | null }>(() => ({
  request: null,
}));
