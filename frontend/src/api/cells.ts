// Cell texts as the back end sends them, and the database type names of their columns.

/** A cell text of exactly this one character stands for SQL NULL. */
export const nullMarker = "\u0000";
/** A cell text beginning with this character holds binary data in a printable form. */
export const binaryMarker = "\u0001";

export function isNullCell(text: string): boolean {
  return text === nullMarker;
}

const numericTypePrefixes = ["smallint", "int", "float", "numeric", "bigint", "decimal"];

/** Whether a column of this database type name holds numbers (and is shown right-aligned). */
export function isNumericType(typeName: string): boolean {
  const t = typeName.toLowerCase();
  return numericTypePrefixes.some((p) => t.startsWith(p));
}
