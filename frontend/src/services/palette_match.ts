// Matching of the command palette: the typed text, lower-cased, must be a subsequence of the
// lower-cased command name; a text as long as the name must equal it; "x" lists everything.

export const paletteResultLimit = 10;

function isSubsequence(needle: string, haystack: string): boolean {
  let i = 0;
  for (const ch of haystack) {
    if (i < needle.length && ch === needle[i]) i++;
  }
  return i === needle.length;
}

export function paletteMatches(filter: string, name: string): boolean {
  const f = filter.toLowerCase();
  const n = name.toLowerCase();
  if (f === "x") return true;
  if (f.length === n.length) return f === n;
  return isSubsequence(f, n);
}

/** The commands to show for a filter: none before anything is typed, then up to ten matches. */
export function filterPalette<T extends { name: string }>(
  commands: readonly T[],
  filter: string,
): T[] {
  if (!filter) return [];
  const shown: T[] = [];
  for (const c of commands) {
    if (paletteMatches(filter, c.name)) shown.push(c);
    if (shown.length === paletteResultLimit) break;
  }
  return shown;
}

/** Moves a selection through `count` shown entries, wrapping at both ends. */
export function moveSelection(index: number, delta: number, count: number): number {
  if (count === 0) return -1;
  if (index < 0) return 0;
  return (((index + delta) % count) + count) % count;
}
