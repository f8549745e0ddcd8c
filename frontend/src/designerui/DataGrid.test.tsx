// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { key, render } from "../test/render";
import type { DataGridProps, GridColumn } from "./DataGrid";
import { DataGrid } from "./DataGrid";

const columns: GridColumn[] = Array.from({ length: 20 }, (_, i) => ({ header: `c${i}` }));

let view: ReturnType<typeof render> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function mount(props: Partial<DataGridProps> = {}) {
  view = render(
    <DataGrid
      columns={columns}
      rowCount={1_000_000}
      cellText={(r, c) => `r${r}c${c}`}
      {...props}
    />,
  );
  return view.container;
}

function cells(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>('[role="gridcell"]')];
}

function cell(root: HTMLElement, row: number, col: number): HTMLElement {
  const el = root.querySelector<HTMLElement>(
    `[role="gridcell"][data-row="${row}"][data-col="${col}"]`,
  );
  if (!el) throw new Error(`cell ${row},${col} is not rendered`);
  return el;
}

function mouse(el: Element, type: string, init: MouseEventInit = {}) {
  act(() => {
    el.dispatchEvent(new MouseEvent(type, { bubbles: true, ...init }));
  });
}

function scrollTo(root: HTMLElement, top: number) {
  const scroller = root.querySelector<HTMLElement>(".dg-scroll")!;
  Object.defineProperty(scroller, "scrollTop", { value: top, configurable: true, writable: true });
  act(() => {
    scroller.dispatchEvent(new Event("scroll"));
  });
}

describe("DataGrid virtualisation", () => {
  it("keeps only the visible rows and columns of a million-row grid in the DOM", () => {
    const root = mount();
    const grid = root.querySelector('[role="grid"]')!;
    expect(grid.getAttribute("aria-rowcount")).toBe("1000001");
    const shown = cells(root);
    const rows = new Set(shown.map((c) => Number(c.dataset.row)));
    const cols = new Set(shown.map((c) => Number(c.dataset.col)));
    expect(rows.size).toBeLessThan(60);
    expect(cols.size).toBeLessThan(columns.length);
    expect(Math.min(...rows)).toBe(0);
    expect(root.querySelectorAll('[role="columnheader"]').length).toBe(cols.size);
    expect(cell(root, 0, 0).textContent).toBe("r0c0");
  });

  it("shows the last rows when scrolled to the end", () => {
    const root = mount();
    const canvas = root.querySelector<HTMLElement>(".dg-canvas")!;
    // The canvas is capped far below a million rows' height; its end still reaches the last row.
    const canvasHeight = parseFloat(canvas.style.height);
    expect(canvasHeight).toBeLessThan(1_000_000 * 24);
    scrollTo(root, canvasHeight - 600);
    const rows = cells(root).map((c) => Number(c.dataset.row));
    expect(Math.max(...rows)).toBe(999_999);
    expect(Math.min(...rows)).toBeGreaterThan(999_900);
    expect(cell(root, 999_999, 0).textContent).toBe("r999999c0");
  });
});

describe("DataGrid cells", () => {
  it.each([
    ["(null)", true],
    ["", false],
    ["plain", false],
  ])("shows %j, muted: %s", (text, muted) => {
    const root = mount({ rowCount: 1, cellText: () => text, cellMuted: () => muted });
    expect(cell(root, 0, 0).textContent).toBe(text);
    expect(cell(root, 0, 0).classList.contains("dg-null")).toBe(muted);
  });
});

describe("DataGrid keyboard and editing", () => {
  const grid = (root: HTMLElement) => root.querySelector<HTMLElement>('[role="grid"]')!;
  const editor = (root: HTMLElement) => root.querySelector<HTMLInputElement>(".dg-editor");

  it("moves the focus with the arrow keys and stops at the edges", () => {
    const root = mount({ rowCount: 3 });
    mouse(cell(root, 1, 1), "mousedown");
    const steps: [string, number, number][] = [
      ["ArrowDown", 2, 1],
      ["ArrowDown", 2, 1],
      ["ArrowLeft", 2, 0],
      ["ArrowLeft", 2, 0],
      ["ArrowUp", 1, 0],
      ["ArrowRight", 1, 1],
    ];
    for (const [k, row, col] of steps) {
      key(grid(root), k);
      const focused = root.querySelector<HTMLElement>('[aria-selected="true"]')!;
      expect([k, Number(focused.dataset.row), Number(focused.dataset.col)]).toEqual([k, row, col]);
    }
  });

  function setInput(input: HTMLInputElement, text: string) {
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }

  const open = {
    "double-click": (root: HTMLElement) => {
      mouse(cell(root, 2, 3), "mousedown");
      mouse(cell(root, 2, 3), "dblclick");
    },
    Enter: (root: HTMLElement) => {
      mouse(cell(root, 2, 3), "mousedown");
      key(grid(root), "Enter");
    },
  };
  const finish = {
    Enter: (input: HTMLInputElement) => key(input, "Enter"),
    Escape: (input: HTMLInputElement) => key(input, "Escape"),
    blur: (input: HTMLInputElement) => act(() => input.blur()),
    Tab: (input: HTMLInputElement) => key(input, "Tab"),
  };
  // Every grid users know commits on Enter, Tab and leaving the cell; only Escape cancels.
  const cases: [keyof typeof open, keyof typeof finish, boolean][] = [
    ["double-click", "Enter", true],
    ["Enter", "Enter", true],
    ["double-click", "Escape", false],
    ["Enter", "Escape", false],
    ["Enter", "blur", true],
    ["double-click", "Tab", true],
  ];

  it.each(cases)("opened by %s and closed by %s commits: %s", (how, end, commits) => {
    const onCommitEdit = vi.fn();
    const root = mount({ rowCount: 5, editText: (r, c) => `e${r}.${c}`, onCommitEdit });
    open[how](root);
    const input = editor(root)!;
    expect(input.value).toBe("e2.3");
    expect(document.activeElement).toBe(input);
    setInput(input, "new value");
    finish[end](input);
    expect(editor(root)).toBeNull();
    if (commits) expect(onCommitEdit).toHaveBeenCalledWith(2, 3, "new value");
    else expect(onCommitEdit).not.toHaveBeenCalled();
  });

  it("records nothing when the editor's text is committed unchanged (a NULL shown empty)", () => {
    const onCommitEdit = vi.fn();
    const root = mount({ rowCount: 5, editText: () => "", onCommitEdit });
    for (const end of ["Enter", "Tab", "blur"] as const) {
      open.Enter(root);
      finish[end](editor(root)!);
      expect(editor(root)).toBeNull();
    }
    expect(onCommitEdit).not.toHaveBeenCalled();
  });

  it("moves to the next cell on Tab and starts editing with a typed character", () => {
    const onCommitEdit = vi.fn();
    const root = mount({ rowCount: 5, editText: (r, c) => `e${r}.${c}`, onCommitEdit });
    open.Enter(root);
    setInput(editor(root)!, "x");
    key(editor(root)!, "Tab");
    expect(onCommitEdit).toHaveBeenCalledWith(2, 3, "x");
    const focused = root.querySelector<HTMLElement>('[aria-selected="true"]')!;
    expect([Number(focused.dataset.row), Number(focused.dataset.col)]).toEqual([2, 4]);
    key(grid(root), "q");
    expect(editor(root)!.value).toBe("q");
    key(editor(root)!, "Enter");
    expect(onCommitEdit).toHaveBeenLastCalledWith(2, 4, "q");
    key(grid(root), "F2");
    expect(editor(root)!.value).toBe("e2.4");
  });

  it("opens no editor on a read-only grid or a cell without editor text", () => {
    const root = mount({
      rowCount: 5,
      editText: (_r, c) => (c === 0 ? null : "x"),
      onCommitEdit: vi.fn(),
    });
    open["double-click"](root);
    expect(editor(root)).not.toBeNull();
    key(editor(root)!, "Escape");
    mouse(cell(root, 1, 0), "mousedown");
    mouse(cell(root, 1, 0), "dblclick");
    key(grid(root), "Enter");
    expect(editor(root)).toBeNull();
    view?.unmount();
    const readOnly = mount({ rowCount: 5 });
    open.Enter(readOnly);
    expect(editor(readOnly)).toBeNull();
  });
});

describe("DataGrid header", () => {
  it("reports header clicks and context menus, and cell context menus", () => {
    const onHeaderClick = vi.fn();
    const onHeaderContextMenu = vi.fn();
    const onCellContextMenu = vi.fn();
    const root = mount({ rowCount: 3, onHeaderClick, onHeaderContextMenu, onCellContextMenu });
    const headers = root.querySelectorAll('[role="columnheader"]');
    mouse(headers[2]!, "click");
    mouse(headers[1]!, "contextmenu");
    mouse(cell(root, 2, 4), "contextmenu");
    expect(onHeaderClick).toHaveBeenCalledWith(2);
    expect(onHeaderContextMenu.mock.calls[0]![0]).toBe(1);
    expect(onCellContextMenu.mock.calls[0]!.slice(0, 2)).toEqual([2, 4]);
  });

  it("resizes a column by dragging its header edge, without a header click", () => {
    const onHeaderClick = vi.fn();
    const root = mount({ rowCount: 3, onHeaderClick });
    const handle = root.querySelectorAll(".dg-resize")[1]!;
    mouse(handle, "mousedown", { clientX: 300 });
    mouse(window.document.body, "mousemove", { clientX: 360 });
    mouse(window.document.body, "mouseup", { clientX: 360 });
    mouse(handle, "click");
    expect(cell(root, 0, 1).style.width).toBe("210px");
    expect(cell(root, 0, 0).style.width).toBe("150px");
    expect(onHeaderClick).not.toHaveBeenCalled();
  });
});
