// Joining and splitting of file paths as the back end reports them (slashes or backslashes).

export function joinPath(folder: string, name: string): string {
  if (!folder) return name;
  const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  return folder.endsWith("/") || folder.endsWith("\\") ? folder + name : folder + sep + name;
}

/** The text after the last slash or backslash. */
export function baseName(path: string): string {
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return i < 0 ? path : path.slice(i + 1);
}

/** The file-name extension without the dot, lower-cased; empty when there is none. */
export function extensionOf(path: string): string {
  const name = baseName(path);
  const i = name.lastIndexOf(".");
  return i <= 0 ? "" : name.slice(i + 1).toLowerCase();
}

const driveRoot = /^[A-Za-z]:\\/;

/** True for a path in the drive-letter form ("C:\..."), whose separator is the backslash. */
export function isDrivePath(path: string): boolean {
  return driveRoot.test(path);
}

/** True for a path that names its place from a root: "/..." or "C:\...". */
export function isAbsolutePath(path: string): boolean {
  return path.startsWith("/") || isDrivePath(path);
}

/**
 * The folder that holds `path`. The root "/" and a bare drive root "C:\" are their own parents;
 * otherwise one trailing separator is dropped and the parent is everything before the last
 * separator, the root when that is empty, and the drive root rather than a bare "C:".
 */
export function parentPath(path: string): string {
  const drive = isDrivePath(path);
  const sep = drive ? "\\" : "/";
  if (path === "/" || (drive && path.length === 3)) return path;
  const trimmed = path.endsWith(sep) ? path.slice(0, -1) : path;
  const i = trimmed.lastIndexOf(sep);
  const parent = i < 0 ? "" : trimmed.slice(0, i);
  if (drive) return parent.length <= 2 ? path.slice(0, 3) : parent;
  return parent === "" ? "/" : parent;
}

/**
 * Joins path parts with "/": empty parts are dropped and one trailing separator is removed from
 * each part, so that "/" and "home" give "/home". Joining the root with nothing leaves the root.
 */
export function joinPaths(...parts: string[]): string {
  const kept = parts.filter((p) => p !== "");
  const joined = kept
    .map((p) => (p.endsWith("/") || p.endsWith("\\") ? p.slice(0, -1) : p))
    .join("/");
  if (joined === "" && kept.length > 0) return kept[0]!;
  return joined;
}

/** One clickable part of a shown path: its label and the folder it stands for. */
export interface PathPart {
  label: string;
  path: string;
}

/** The parts of a folder path from its root down: "/home/ana" gives "/", "home" and "ana". */
export function pathParts(path: string): PathPart[] {
  const drive = isDrivePath(path);
  const sep = drive ? "\\" : "/";
  const rootText = drive ? path.slice(0, 3) : path.startsWith("/") ? "/" : "";
  const parts: PathPart[] = rootText ? [{ label: rootText, path: rootText }] : [];
  let current = rootText;
  for (const name of path.slice(rootText.length).split(sep)) {
    if (!name) continue;
    current = current === "" ? name : current.endsWith(sep) ? current + name : current + sep + name;
    parts.push({ label: name, path: current });
  }
  return parts;
}

/**
 * True for the names the back end reads as generated content rather than a file ("app://version",
 * "talu://env", "help://...", "http://..."): writing such a name would create a file of that
 * name in the back end's working folder.
 */
export function isPseudoPath(path: string): boolean {
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(path) && !path.startsWith("res://");
}
