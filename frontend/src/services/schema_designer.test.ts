import { describe, expect, it } from "vitest";
import type { TableItem } from "./schema_designer";
import {
  autoLayout,
  boxSize,
  canvasSize,
  layoutItems,
  linksOf,
  mergeItems,
  minimapOf,
  minimapRect,
  minimapScrollTarget,
  minimapViewRect,
  tableItem,
  viewPortOf,
} from "./schema_designer";

function table(name: string, fields: number, fk?: string): TableItem {
  return tableItem({
    name,
    fields: Array.from({ length: fields }, (_, i) => ({
      id: "",
      name: `c${i}`,
      type: "int",
      ...(fk && i === 0 ? { fkTable: fk, fkField: "id" } : {}),
    })),
  });
}

describe("automatic layout", () => {
  it.each([
    ["one table of 3 fields", [{ width: 300, height: 154 }], [{ x: 40, y: 40 }]],
    [
      "three tables 200, 100 and 100 high",
      [
        { width: 300, height: 200 },
        { width: 300, height: 100 },
        { width: 300, height: 100 },
      ],
      [
        { x: 40, y: 40 },
        { x: 440, y: 40 },
        { x: 440, y: 240 },
      ],
    ],
    [
      // The tall item raises the target height to its own; it comes first and fills its
      // column, the small one starts the next.
      "a tall item beside a small one",
      [
        { width: 300, height: 100 },
        { width: 300, height: 5000 },
      ],
      [
        { x: 440, y: 40 },
        { x: 40, y: 40 },
      ],
    ],
    ["an empty list", [], []],
  ])("%s", (_, sizes, positions) => {
    expect(autoLayout(sizes)).toEqual(positions);
  });

  it("gives a table of 3 fields its box size and lays it at (40, 40)", () => {
    const t = table("a", 3);
    expect(boxSize(t)).toEqual({ width: 300, height: 22 + 22 * 5 });
    const [laid] = layoutItems([t]);
    expect([laid!.x, laid!.y]).toEqual([40, 40]);
  });
});

describe("canvas and viewPort", () => {
  it("is at least 1920 × 1080 and reaches 60 beyond every box", () => {
    expect(canvasSize([])).toEqual({ width: 1920, height: 1080 });
    const far = { ...table("far", 1), x: 2000, y: 1500 };
    expect(canvasSize([far])).toEqual({ width: 2000 + 300 + 60, height: 1500 + 88 + 60 });
  });

  it.each([
    [0, 0, 1000, 600, 1, { top: 20, left: 20, width: 960, height: 560 }],
    [100, 250, 800, 400, 1, { top: 120, left: 270, width: 760, height: 360 }],
    [100, 200, 800, 400, 2, { top: 70, left: 120, width: 360, height: 160 }],
  ])("scroll %d/%d in %dx%d at zoom %d reports %j", (top, left, w, h, zoom, rect) => {
    expect(viewPortOf(top, left, w, h, zoom)).toEqual(rect);
  });
});

describe("minimap", () => {
  const canvas = { width: 1960, height: 1160 };
  const m = minimapOf(200, canvas);

  it("keeps the canvas's proportions, margins included", () => {
    expect(m.scale).toBe(0.1);
    expect(m.height).toBe(120);
  });

  it("draws an item with its real size at the exact scale", () => {
    const t = { ...table("t", 4), x: 440, y: 240 };
    expect(minimapRect(m, t)).toEqual({ left: 46, top: 26, width: 30, height: 15 });
    expect(minimapViewRect(m, { top: 20, left: 20, width: 960, height: 560 })).toEqual({
      left: 2,
      top: 2,
      width: 96,
      height: 56,
    });
  });

  it("scrolls so that the visible rectangle is centred where the click was", () => {
    const view = { top: 20, left: 20, width: 960, height: 560 };
    const target = minimapScrollTarget(m, 150, 80, view);
    expect(target).toEqual({ left: 1500 - 480 - 20, top: 800 - 280 - 20 });
    // The visible rectangle after that scroll, drawn in the minimap, is centred on the click.
    const after = viewPortOf(target.top, target.left, 1000, 600);
    const r = minimapViewRect(m, after);
    expect(r.left + r.width / 2).toBeCloseTo(150);
    expect(r.top + r.height / 2).toBeCloseTo(80);
    // Near the corner the scroll stops at the start.
    expect(minimapScrollTarget(m, 1, 1, view)).toEqual({ left: 0, top: 0 });
  });
});

describe("refresh and relationships", () => {
  it("keeps the places of known tables and lays new ones out beside them", () => {
    const old = layoutItems([table("a", 2), table("b", 2)]);
    const moved = old.map((t) => (t.name === "a" ? { ...t, x: 900, y: 700 } : t));
    const merged = mergeItems(moved, [table("a", 3), table("c", 1), table("b", 2)]);
    expect(merged.map((t) => t.name)).toEqual(["a", "c", "b"]);
    const a = merged[0]!;
    expect([a.x, a.y, a.fields.length]).toEqual([900, 700, 3]);
    const b = merged[2]!;
    expect([b.x, b.y]).toEqual([moved[1]!.x, moved[1]!.y]);
    const c = merged[1]!;
    expect(c.x).toBeGreaterThanOrEqual(900 + 300 + 100);
  });

  it("draws a line from a referring column to the referenced table", () => {
    const [cities, countries] = layoutItems([
      table("cities", 3, "countries"),
      table("countries", 2),
    ]);
    const links = linksOf([cities!, countries!]);
    expect(links).toHaveLength(1);
    const l = links[0]!;
    expect(l.y1).toBe(cities!.y + 44 + 11);
    expect(l.y2).toBe(countries!.y + 22);
    // Dangling keys draw nothing.
    expect(linksOf([cities!])).toEqual([]);
  });
});
