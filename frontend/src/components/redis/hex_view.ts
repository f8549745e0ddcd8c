// The hex viewer's data as plain functions: reading the bytes of a binary grid cell, and the
// lines, offsets and characters the viewer shows.

export const bytesPerLine = 32;
export const binaryMarker = "\u0001";
/** Drawn for byte 0. */
export const zeroByteChar = "\u00a0";
/** Drawn for the other control bytes, so that every byte takes one character cell. */
export const controlByteChar = "\u00b7";

/**
 * The bytes of a binary cell, or null when the cell holds no bytes. A table cell carries the
 * binary marker followed by the byte values in brackets ("\u0001[1 2 255]"; "[]" is no byte);
 * a PostgreSQL bytea value in a query result arrives in its hex form ("\x0102ff").
 */
export function binaryCellBytes(text: string, columnType = ""): number[] | null {
  if (text.startsWith(binaryMarker)) {
    const m = /^\[([\d\s]*)\]$/.exec(text.slice(1).trim());
    if (!m) return null;
    const parts = m[1]!.trim() ? m[1]!.trim().split(/\s+/) : [];
    const bytes = parts.map(Number);
    return bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255) ? bytes : null;
  }
  if (columnType.toLowerCase() === "bytea" && /^\\x([0-9a-fA-F]{2})*$/.test(text)) {
    const hex = text.slice(2);
    const bytes: number[] = [];
    for (let i = 0; i < hex.length; i += 2) bytes.push(parseInt(hex.slice(i, i + 2), 16));
    return bytes;
  }
  return null;
}

/** Bytes as the texts of two lower-case hexadecimal digits that the document keeps. */
export function hexContents(bytes: readonly number[]): string[] {
  return bytes.map((b) => b.toString(16).padStart(2, "0"));
}

/** The offset of a line's first byte, 8 lower-case hexadecimal digits. */
export function offsetText(offset: number): string {
  return offset.toString(16).padStart(8, "0");
}

/** The start indexes of the lines of `count` bytes. */
export function lineStarts(count: number, perLine = bytesPerLine): number[] {
  const starts: number[] = [];
  for (let i = 0; i < count; i += perLine) starts.push(i);
  return starts;
}

/** The character shown for one byte (given as two hex digits). */
export function byteChar(hex: string): string {
  const b = parseInt(hex, 16);
  if (b === 0) return zeroByteChar;
  if (Number.isNaN(b) || b < 0x20 || (b >= 0x7f && b < 0xa0)) return controlByteChar;
  return String.fromCharCode(b);
}

/** The selected range, first and last index included, or null. */
export function selectedRange(
  anchor: number | null,
  current: number | null,
): [number, number] | null {
  if (anchor === null || current === null) return null;
  return [Math.min(anchor, current), Math.max(anchor, current)];
}
