import JSON5 from "json5";
import { extensionOf } from "../utils/path";

// The editor mode table, read from "mime.json5": { mimes: [{ mode, extensions }] }.

export const mimeFileName = "mime.json5";

export interface MimeEntry {
  mode: string;
  extensions: string[];
}

export function parseMimeModes(text: string): MimeEntry[] {
  const parsed = JSON5.parse<unknown>(text) as { mimes?: unknown } | null;
  const list = parsed && Array.isArray(parsed.mimes) ? (parsed.mimes as unknown[]) : [];
  return list.flatMap((e) => {
    if (typeof e !== "object" || e === null) return [];
    const { mode, extensions } = e as Record<string, unknown>;
    if (typeof mode !== "string" || !Array.isArray(extensions)) return [];
    return [{ mode, extensions: extensions.filter((x): x is string => typeof x === "string") }];
  });
}

/** The mode of the first entry that lists the file's extension; "text" when none does. */
export function modeForFile(entries: readonly MimeEntry[], path: string): string {
  const ext = extensionOf(path);
  if (!ext) return "text";
  return entries.find((e) => e.extensions.some((x) => x.toLowerCase() === ext))?.mode ?? "text";
}
