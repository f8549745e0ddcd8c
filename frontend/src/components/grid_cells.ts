import { isNullCell } from "../api/cells";

// How the views' grids show cell texts: cut to a length, and NULL as a muted "(null)".

export const maxCellChars = 128;
export const nullText = "(null)";

/** The first 128 characters of a cell text, as data cells are shown. */
export function cutCell(text: string): string {
  return text.length > maxCellChars ? text.slice(0, maxCellChars) : text;
}

/** The text a grid shows for a cell: "(null)" for NULL, the cut text otherwise. */
export function shownCell(text: string): string {
  return isNullCell(text) ? nullText : cutCell(text);
}
