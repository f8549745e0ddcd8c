import { isNullCell } from "../api/cells";

// The texts that the table view copies to the clipboard: a row in six forms and a column in two.
// The NULL marker is copied as an empty text in every form.

function plain(cell: string): string {
  return isNullCell(cell) ? "" : cell;
}

export type RowCopyForm = "lines" | "jsonArray" | "jsonObject" | "csv" | "tsv" | "xml";

export function rowAsLines(cells: readonly string[]): string {
  return cells.map(plain).join("\n");
}

export function rowAsJsonArray(cells: readonly string[]): string {
  return "[" + cells.map((c) => JSON.stringify(plain(c))).join(",") + "]";
}

export function rowAsJsonObject(headers: readonly string[], cells: readonly string[]): string {
  const pairs = headers.map(
    (h, i) => JSON.stringify(h) + ": " + JSON.stringify(plain(cells[i] ?? "")),
  );
  return "{" + pairs.join(", ") + "}";
}

export function rowAsCsv(cells: readonly string[]): string {
  return cells.map((c) => '"' + plain(c).replaceAll('"', '""') + '"').join(",");
}

export function rowAsTsv(cells: readonly string[]): string {
  return cells.map(plain).join("\t");
}

/** An XML element name made from a column name. */
export function xmlName(column: string): string {
  const name = column.trim().replace(/[^\p{L}\p{Nd}_-]/gu, "_");
  return /^[\p{L}_]/u.test(name) ? name : "_" + name;
}

function xmlText(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");
}

export function rowAsXml(headers: readonly string[], cells: readonly string[]): string {
  const fields = headers.map((h, i) => {
    const name = xmlName(h);
    return `  <${name}>${xmlText(plain(cells[i] ?? ""))}</${name}>`;
  });
  return ["<row>", ...fields, "</row>"].join("\n");
}

export function copyRow(
  form: RowCopyForm,
  headers: readonly string[],
  cells: readonly string[],
): string {
  switch (form) {
    case "lines":
      return rowAsLines(cells);
    case "jsonArray":
      return rowAsJsonArray(cells);
    case "jsonObject":
      return rowAsJsonObject(headers, cells);
    case "csv":
      return rowAsCsv(cells);
    case "tsv":
      return rowAsTsv(cells);
    case "xml":
      return rowAsXml(headers, cells);
  }
}

export function columnNames(headers: readonly string[]): string {
  return headers.join(",");
}

export function columnAsLines(cells: readonly string[]): string {
  return cells.map(plain).join("\n");
}

export function columnAsJson(cells: readonly string[]): string {
  return JSON.stringify(cells.map(plain));
}

/** A cell's text as copied: the NULL marker becomes empty. */
export function cellValue(cell: string): string {
  return plain(cell);
}
