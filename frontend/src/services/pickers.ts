import type { FileInfo } from "../api/messages";
import { newUuid } from "../api/uuid";
import type { PickerRequest } from "../store/picker_store";
import { usePickerStore } from "../store/picker_store";
import { useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { log } from "../utils/log";
import { getApi, hasApi } from "./api_instance";
import { showAlert } from "./ui_actions";

// The file and folder pickers: a caller asks for a path and gets it back, or null when the user
// cancels. One picker is open at a time; opening another cancels the first.

export const filePickerCaption = "File picker";
export const folderPickerCaption = "Select Folder";
/** How long after a change of the favourites the whole list is saved. */
export const favoritesSaveDelayMs = 200;

export const favoritesFailedText = "Saving the favourite folders failed: ";

const waiting = new Map<string, (path: string | null) => void>();

function nativeMenusOn(): boolean {
  return useSettingsStore.getState().userConfig?.useNativeMenus === true;
}

function open(request: PickerRequest): Promise<string | null> {
  const current = usePickerStore.getState().request;
  if (current) finishPicker(current.id, null);
  return new Promise((resolve) => {
    waiting.set(request.id, resolve);
    usePickerStore.setState({ request });
    // The native menu would act behind the picker's back.
    if (nativeMenusOn() && hasApi()) getApi().sendShellMessage("disableMenu");
  });
}

/** Asks for a file; `save` asks before choosing a file that exists. Null when cancelled. */
export function pickFile(opts: {
  title?: string;
  initialPath?: string;
  save?: boolean;
}): Promise<string | null> {
  return open({
    kind: "file",
    id: newUuid(),
    title: opts.title || filePickerCaption,
    initialPath: opts.initialPath ?? "",
    save: opts.save ?? false,
  });
}

/** Asks for a folder. Null when cancelled or when the path box is empty. */
export function pickFolder(opts: { title?: string; initialPath?: string }): Promise<string | null> {
  return open({
    kind: "folder",
    id: newUuid(),
    title: opts.title || folderPickerCaption,
    initialPath: opts.initialPath ?? "",
  });
}

/** Ends the picker `id` with a path, or with null for no result; a stale id changes nothing. */
export function finishPicker(id: string, path: string | null): void {
  const resolve = waiting.get(id);
  if (!resolve) return;
  waiting.delete(id);
  if (usePickerStore.getState().request?.id === id) {
    usePickerStore.setState({ request: null });
    if (nativeMenusOn() && hasApi()) getApi().sendShellMessage("enableMenu");
  }
  resolve(path === "" ? null : path);
}

/** Cancels the open picker, if any (the command palette does when it opens). */
export function cancelPicker(): void {
  const current = usePickerStore.getState().request;
  if (current) finishPicker(current.id, null);
}

/** The entries of a folder as the pickers ask for them. */
export async function listFolder(
  folder: string,
  opts: { includeHidden: boolean; onlyFolders: boolean },
): Promise<FileInfo[]> {
  const path = folder.endsWith("/") ? folder : folder + "/";
  const reply = await getApi().request("CSGetFilesInFolderMsg", { folder: path, ...opts });
  return reply.data ?? [];
}

/** The favourite folders as the handshake gave them and the user changed them since. */
export function favoriteFolders(): string[] {
  return useUiStore.getState().workspaceInfo?.favoriteFolders ?? [];
}

/**
 * Adds `folder` to the favourites when it is not there, removes it when it is; the whole list is
 * saved a moment later, once per change.
 */
export function toggleFavorite(folder: string): void {
  const info = useUiStore.getState().workspaceInfo;
  if (!info) return;
  const list = info.favoriteFolders ?? [];
  const next = list.includes(folder) ? list.filter((f) => f !== folder) : [...list, folder];
  useUiStore.setState({ workspaceInfo: { ...info, favoriteFolders: next } });
  setTimeout(() => {
    getApi()
      .request("CSModifyWorkspaceConfigMsg", { favoriteFolders: favoriteFolders() })
      .catch((err: unknown) => {
        log.warn("saving the favourite folders failed", err);
        showAlert(
          "Error",
          favoritesFailedText + (err instanceof Error ? err.message : String(err)),
        );
      });
  }, favoritesSaveDelayMs);
}

/** Closes a picker when the command palette opens over it. */
export function installPickerWatch(): () => void {
  return useUiStore.subscribe((s, prev) => {
    if (s.commandPaletteVisible && !prev.commandPaletteVisible) cancelPicker();
  });
}
