import type { FileInfo } from "../api/messages";
import type { FileDroppedMessage } from "../api/protocol";
import { log } from "../utils/log";
import { getApi } from "./api_instance";
import { openTextFile } from "./documents";

// Files dropped on the desktop window arrive as "SCFileDropped". A dropped file opens as a text
// document; a dropped folder opens the files directly in it (hidden ones and sub-folders left out).

export async function collectDroppedPaths(
  files: readonly FileInfo[],
  listFolder: (folder: string) => Promise<FileInfo[]>,
): Promise<string[]> {
  const paths: string[] = [];
  for (const f of files) {
    if (f.type !== "directory") {
      paths.push(f.fullPath);
      continue;
    }
    const inside = await listFolder(f.fullPath);
    for (const child of inside) if (child.type !== "directory") paths.push(child.fullPath);
  }
  return paths;
}

export function onFilesDropped(msg: FileDroppedMessage): void {
  const files = msg.files ?? [];
  collectDroppedPaths(files, (folder) => getApi().getFilesInFolder(folder))
    .then((paths) => {
      for (const p of paths) void openTextFile(p);
    })
    .catch((err: unknown) => log.error(err));
}
