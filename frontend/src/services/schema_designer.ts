import type { Database, Table } from "../api/messages";
import { newUuid } from "../api/uuid";

// The schema designer's document model and its geometry: table items made from the server
// information, the automatic layout, the canvas size, the visible rectangle the view reports,
// the minimap's scale and click target, and the relationship lines between boxes.

import type { FieldItem, Rect, Size, TableItem } from "../entities/schema_designer";

export type { FieldItem, Rect, Size, TableItem } from "../entities/schema_designer";

/** Margin around the canvas, in canvas units. */
export const canvasMargin = 20;
export const minCanvas: Size = { width: 1920, height: 1080 };
export const boxWidth = 300;
export const rowHeight = 22;
/** The canvas reaches this far beyond the right and bottom edges of every box. */
const canvasReach = 60;
const gap = 100;

export function fieldItem(name: string, type: string, fkTable = "", fkField = ""): FieldItem {
  return {
    id: newUuid(),
    name,
    type,
    size: "0",
    defaultValue: "",
    autoIncrement: false,
    fk: fkTable !== "",
    notNull: false,
    pk: false,
    unique: false,
    fkField,
    fkTable,
    sortOrder: 0,
  };
}

export function tableItem(table: Pick<Table, "name" | "fields">): TableItem {
  return {
    id: newUuid(),
    name: table.name,
    comment: "",
    x: 0,
    y: 0,
    color: "#ffffff",
    zIndex: 1,
    selected: false,
    itemType: "table",
    fields: (table.fields ?? []).map((f) => fieldItem(f.name, f.type, f.fkTable, f.fkField)),
  };
}

/** The items of a database's tables, in their order, each with its fields in order. */
export function itemsOf(db: Database | undefined): TableItem[] {
  return (db?.tables ?? []).map(tableItem);
}

/**
 * The size of a table's box. The view draws every box at exactly this size, so the layout, the
 * canvas, the culling and the minimap all use the boxes' real sizes.
 */
export function boxSize(item: Pick<TableItem, "fields" | "comment">): Size {
  const height = rowHeight + rowHeight * (item.fields.length + 2) + (item.comment ? 44 : 0);
  return { width: boxWidth, height };
}

/** The fields in `sortOrder` order; ties keep their order. */
export function sortedFields(item: TableItem): FieldItem[] {
  return [...item.fields].sort((a, b) => a.sortOrder - b.sortOrder);
}

/**
 * Automatic layout: columns of boxes, tallest first, filling a 16:9 rectangle of about the
 * boxes' total area (each box counted with a 100 gap beside it). Returns the positions in the
 * order of `sizes`.
 */
export function autoLayout(sizes: readonly Size[]): { x: number; y: number }[] {
  let area = 0;
  for (const s of sizes) area += (s.width + gap) * s.height;
  let targetHeight = Math.ceil(Math.sqrt((area * 9) / 16) + 0.5);
  for (const s of sizes) if (s.height > targetHeight) targetHeight = s.height;
  const order = sizes.map((s, i) => ({ s, i }));
  // Array.prototype.sort is stable: equal heights keep their order.
  order.sort((a, b) => b.s.height - a.s.height);
  const out: { x: number; y: number }[] = sizes.map(() => ({ x: 0, y: 0 }));
  let x = 0;
  let filled = 0;
  let widest = 0;
  for (const { s, i } of order) {
    if (filled + s.height <= targetHeight) {
      out[i] = { x, y: filled };
      filled += s.height + gap;
      widest = Math.max(widest, s.width);
    } else {
      x += widest + gap;
      out[i] = { x, y: 0 };
      filled = s.height + gap;
      widest = s.width;
    }
  }
  for (const p of out) {
    p.x += 40;
    p.y += 40;
  }
  return out;
}

/** Lays the items out; returns new items with their positions. */
export function layoutItems(items: readonly TableItem[]): TableItem[] {
  const positions = autoLayout(items.map(boxSize));
  return items.map((item, i) => ({ ...item, ...positions[i]! }));
}

/**
 * The items after the session's tables were read again: tables still there keep their place
 * (their columns follow the database), tables gone are dropped, and new tables are laid out
 * among themselves to the right of the existing ones.
 */
export function mergeItems(old: readonly TableItem[], fresh: readonly TableItem[]): TableItem[] {
  const byName = new Map(old.map((t) => [t.name, t]));
  const kept: TableItem[] = [];
  const added: TableItem[] = [];
  for (const t of fresh) {
    const was = byName.get(t.name);
    if (was) kept.push({ ...was, fields: t.fields });
    else added.push(t);
  }
  if (added.length === 0) return kept;
  let right = 0;
  for (const t of kept) right = Math.max(right, t.x + boxSize(t).width);
  const placed = layoutItems(added).map((t) => ({
    ...t,
    x: t.x + (kept.length ? right + gap - 40 : 0),
  }));
  const out: TableItem[] = [];
  const placedByName = new Map(placed.map((t) => [t.name, t]));
  const keptByName = new Map(kept.map((t) => [t.name, t]));
  for (const t of fresh) out.push(keptByName.get(t.name) ?? placedByName.get(t.name)!);
  return out;
}

/** The canvas: at least 1920 × 1080, reaching 60 beyond every box. */
export function canvasSize(items: readonly TableItem[]): Size {
  let width = minCanvas.width;
  let height = minCanvas.height;
  for (const t of items) {
    const s = boxSize(t);
    width = Math.max(width, t.x + s.width + canvasReach);
    height = Math.max(height, t.y + s.height + canvasReach);
  }
  return { width, height };
}

/** The visible rectangle a scroll position and view size report (canvas units at zoom 1). */
export function viewPortOf(
  scrollTop: number,
  scrollLeft: number,
  clientWidth: number,
  clientHeight: number,
  zoom = 1,
): Rect {
  return {
    top: scrollTop / zoom + canvasMargin,
    left: scrollLeft / zoom + canvasMargin,
    width: clientWidth / zoom - 2 * canvasMargin,
    height: clientHeight / zoom - 2 * canvasMargin,
  };
}

/** The minimap's geometry: it shows the canvas with its margins at one exact scale. */
export interface Minimap {
  scale: number;
  width: number;
  height: number;
}

export function minimapOf(width: number, canvas: Size): Minimap {
  const w = canvas.width + 2 * canvasMargin;
  const h = canvas.height + 2 * canvasMargin;
  const scale = width / w;
  return { scale, width, height: Math.floor((width * h) / w) };
}

/** An item's rectangle in the minimap: its real box, offset by the canvas margin. */
export function minimapRect(m: Minimap, item: TableItem): Rect {
  const s = boxSize(item);
  return {
    left: Math.floor(m.scale * (item.x + canvasMargin)),
    top: Math.floor(m.scale * (item.y + canvasMargin)),
    width: Math.max(1, Math.floor(m.scale * s.width)),
    height: Math.max(1, Math.floor(m.scale * s.height)),
  };
}

/** The visible rectangle in the minimap. */
export function minimapViewRect(m: Minimap, viewPort: Rect): Rect {
  return {
    left: m.scale * viewPort.left,
    top: m.scale * viewPort.top,
    width: m.scale * viewPort.width,
    height: m.scale * viewPort.height,
  };
}

/**
 * The scroll position (canvas units at zoom 1) that centres the visible rectangle on a click at
 * (`x`, `y`) in the minimap: exactly the point the minimap draws there.
 */
export function minimapScrollTarget(
  m: Minimap,
  x: number,
  y: number,
  viewPort: Rect,
): { left: number; top: number } {
  return {
    left: Math.max(0, x / m.scale - viewPort.width / 2 - canvasMargin),
    top: Math.max(0, y / m.scale - viewPort.height / 2 - canvasMargin),
  };
}

/** Whether a box meets the rectangle (canvas units) widened by `margin` on every side. */
export function boxMeets(item: TableItem, r: Rect, margin: number): boolean {
  const s = boxSize(item);
  return (
    item.x + s.width >= r.left - margin &&
    item.x <= r.left + r.width + margin &&
    item.y + s.height >= r.top - margin &&
    item.y <= r.top + r.height + margin
  );
}

/** A relationship line from a column's row to the table it refers to. */
export interface Link {
  key: string;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/** Header height of a box, where its first row starts. */
export const headerHeight = 2 * rowHeight;

/**
 * The lines of the foreign keys between the items: from the referring column's row, on the
 * side facing the referenced table, to the middle of that table's header.
 */
export function linksOf(items: readonly TableItem[]): Link[] {
  const byName = new Map(items.map((t) => [t.name, t]));
  const links: Link[] = [];
  for (const t of items) {
    const fields = sortedFields(t);
    fields.forEach((f, row) => {
      if (!f.fkTable) return;
      const target = byName.get(f.fkTable);
      if (!target) return;
      const y1 = t.y + headerHeight + row * rowHeight + rowHeight / 2;
      const toRight = target.x > t.x + boxWidth / 2;
      const x1 = toRight ? t.x + boxWidth : t.x;
      const x2 = target === t ? t.x + boxWidth : toRight ? target.x : target.x + boxWidth;
      const y2 = target.y + rowHeight;
      links.push({ key: `${t.id}:${f.id}`, x1, y1, x2, y2 });
    });
  }
  return links;
}

/** Whether a line's bounding box meets the rectangle widened by `margin`. */
export function linkMeets(l: Link, r: Rect, margin: number): boolean {
  return (
    Math.max(l.x1, l.x2) >= r.left - margin &&
    Math.min(l.x1, l.x2) <= r.left + r.width + margin &&
    Math.max(l.y1, l.y2) >= r.top - margin &&
    Math.min(l.y1, l.y2) <= r.top + r.height + margin
  );
}
