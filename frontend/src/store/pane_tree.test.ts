import { describe, expect, it } from "vitest";
import type { Pane, PaneLayout, PaneNode } from "../entities/pane";
import { initialPaneLayout } from "../entities/pane";
import * as t from "./pane_tree";

const pane = (id: string, documentIds: string[] = [], active = ""): Pane => ({
  kind: "pane",
  id,
  documentIds,
  activeDocumentId: active,
});

/** The tree in a compact form: "id[A,B*]" for panes (* marks the pane's active tab). */
function shape(node: PaneNode): string {
  if (node.kind === "pane") {
    return `${node.id}[${node.documentIds.map((d) => (d === node.activeDocumentId ? d + "*" : d)).join(",")}]`;
  }
  return `${node.id}:${node.orientation[0]}${node.size}(${shape(node.pane0)} ${shape(node.pane1)})`;
}

function single(docs: string[], active: string): PaneLayout {
  return { root: pane("1", docs, active), activePaneId: "1", activeDocumentId: active };
}

/** Two panes side by side: 1.1 with `left`, 1.2 with `right`. */
function twoPanes(left: string[], right: string[], activePane = "1.1"): PaneLayout {
  const l = pane("1.1", left, left[0] ?? "");
  const r = pane("1.2", right, right[0] ?? "");
  return {
    root: { kind: "group", id: "1", orientation: "Vertical", size: 0.5, pane0: l, pane1: r },
    activePaneId: activePane,
    activeDocumentId: (activePane === "1.1" ? l : r).activeDocumentId,
  };
}

describe("splitting", () => {
  it("splits the single root pane into .1 with the old tabs and an empty .2", () => {
    const l = t.splitActivePane(single(["A"], "A"), "Vertical");
    expect(shape(l.root)).toBe("1:V0.5(1.1[A*] 1.2[])");
    expect(l.activePaneId).toBe("1.1");
  });

  it("splits a pane below the root into .t and .1", () => {
    const l = t.splitPane(t.splitPane(single(["A"], "A"), "1", "Vertical"), "1.2", "Horizontal");
    expect(shape(l.root)).toBe("1:V0.5(1.1[A*] 1.2:H0.5(1.2.t[] 1.2.1[]))");
  });

  it("makes the first child of the new group active after splitting the active pane", () => {
    const base = t.splitPane(single(["A"], "A"), "1", "Vertical");
    const l = t.splitActivePane(
      { ...base, activePaneId: "1.2", activeDocumentId: "" },
      "Horizontal",
    );
    expect(l.activePaneId).toBe("1.2.t");
  });

  it("ignores a pane that no longer exists", () => {
    const l = single(["A"], "A");
    expect(t.splitPane(l, "9", "Vertical")).toBe(l);
  });
});

describe("closing a document", () => {
  it.each([
    // tabs, active, closed, expected tabs with the new active marked
    [["A", "B", "C"], "A", "A", "1[B,C*]"],
    [["A", "B", "C"], "B", "B", "1[A*,C]"],
    [["A", "B", "C"], "C", "C", "1[A,B*]"],
    [["A", "B", "C"], "A", "B", "1[A*,C]"],
    [["A"], "A", "A", "1[]"],
  ])("on %j with %s active, closing %s leaves %s", (docs, active, closed, expected) => {
    const l = t.closeDocument(single(docs, active), closed, true);
    expect(shape(l.root)).toBe(expected);
    const activeAfter = (l.root as Pane).activeDocumentId;
    expect(l.activeDocumentId).toBe(activeAfter);
  });

  it("removes the emptied pane when the setting is on and activates the first pane", () => {
    const l = t.closeDocument(twoPanes(["A"], ["B"], "1.2"), "B", true);
    expect(shape(l.root)).toBe("1.1[A*]");
    expect(l.activePaneId).toBe("1.1");
    expect(l.activeDocumentId).toBe("A");
  });

  it("keeps the emptied pane when the setting is off", () => {
    const l = t.closeDocument(twoPanes(["A"], ["B"], "1.2"), "B", false);
    expect(shape(l.root)).toBe("1:V0.5(1.1[A*] 1.2[])");
    expect(l.activeDocumentId).toBe("");
  });

  it("removes every empty pane of the tree, not only the closed one", () => {
    const base = twoPanes(["A"], ["B"]);
    const split = t.splitPane(base, "1.1", "Horizontal"); // 1.1 becomes 1.1.t[A] + 1.1.1[]
    const l = t.closeDocument(split, "B", true);
    expect(shape(l.root)).toBe("1.1.t[A*]");
  });

  it("changes nothing for an unknown document", () => {
    const l = single(["A"], "A");
    expect(t.closeDocument(l, "Z", true)).toBe(l);
  });
});

describe("removing empty panes", () => {
  it("keeps the tree when everything would disappear", () => {
    const l = twoPanes([], []);
    expect(t.removeEmptyPanes(l.root)).toBeUndefined();
    expect(shape(t.closeDocument(twoPanes(["A"], []), "A", true).root)).toBe("1:V0.5(1.1[] 1.2[])");
  });
});

describe("next and previous tab", () => {
  it.each([
    ["next", "C", "A"],
    ["next", "A", "B"],
    ["next", "", "A"],
    ["prev", "A", "C"],
    ["prev", "B", "A"],
    ["prev", "", ""],
  ])("%s with %j active activates %j", (dir, active, expected) => {
    const l = single(["A", "B", "C"], active);
    const next = dir === "next" ? t.nextTab(l) : t.prevTab(l);
    expect(next.activeDocumentId).toBe(expected);
  });
});

describe("merging", () => {
  it("merges all panes into pane 1 in tree order, keeping the active document", () => {
    const l = t.mergeAllPanes({ ...twoPanes(["A"], ["B", "C"], "1.2"), activeDocumentId: "C" });
    expect(shape(l.root)).toBe("1[A,B,C*]");
    expect(l.activePaneId).toBe("1");
  });

  it("merges one group into a pane with the group's id whose first document is active", () => {
    const nested = t.splitPane(twoPanes(["A"], ["B"]), "1.2", "Horizontal");
    const moved = t.moveTab(nested, "A", { kind: "pane", paneId: "1.2.1" });
    const l = t.mergeGroup(moved, "1.2");
    expect(shape(l.root)).toBe("1:V0.5(1.1[] 1.2[B*,A])");
    expect(l.activePaneId).toBe("1.2");
  });
});

describe("closing an empty pane", () => {
  it("replaces the parent group by the sibling and activates the first pane", () => {
    const l = t.closePane(twoPanes(["A"], [], "1.2"), "1.2");
    expect(shape(l.root)).toBe("1.1[A*]");
    expect(l.activePaneId).toBe("1.1");
  });

  it("does nothing to a single pane", () => {
    const l = initialPaneLayout();
    expect(t.closePane(l, "1")).toBe(l);
  });
});

describe("moving tabs", () => {
  it.each([
    ["A", "C", "1[B,C,A*]"],
    ["C", "A", "1[C*,A,B]"],
    ["B", "A", "1[B*,A,C]"],
    ["A", "B", "1[B,A*,C]"],
  ])("dropping %s on %s in [A,B,C] gives %s", (dragged, target, expected) => {
    const l = t.moveTab(single(["A", "B", "C"], "A"), dragged, {
      kind: "tab",
      paneId: "1",
      documentId: target,
    });
    expect(shape(l.root)).toBe(expected);
    expect(l.activeDocumentId).toBe(dragged);
  });

  it("moves a tab to another pane before the target; the source activates its first tab", () => {
    const base = twoPanes(["A", "B", "C"], ["D"]);
    const l = t.moveTab(t.activateTab(base, "1.1", "C"), "B", {
      kind: "tab",
      paneId: "1.2",
      documentId: "D",
    });
    expect(shape(l.root)).toBe("1:V0.5(1.1[A*,C] 1.2[B*,D])");
    expect(l.activePaneId).toBe("1.2");
  });

  it("moves a tab to the end of a bar", () => {
    const l = t.moveTab(twoPanes(["A", "B"], ["D"]), "A", { kind: "end", paneId: "1.2" });
    expect(shape(l.root)).toBe("1:V0.5(1.1[B*] 1.2[D,A*])");
  });

  it("never removes the source pane, even when it becomes empty", () => {
    const l = t.moveTab(twoPanes(["A"], []), "A", { kind: "pane", paneId: "1.2" });
    expect(shape(l.root)).toBe("1:V0.5(1.1[] 1.2[A*])");
    expect(l.activePaneId).toBe("1.2");
  });
});

describe("resizing", () => {
  it.each([
    [1000, 0.5, 100, 0.6],
    [1000, 0.5, -250, 0.25],
    [400, 0.3, 0, 0.3],
  ])("extent %d, size %d, drag %d gives %d", (extent, size, distance, expected) => {
    expect(t.sizeAfterDrag(extent, size, distance)).toBeCloseTo(expected);
  });

  it("keeps the share between 0 and 1", () => {
    const l = twoPanes(["A"], ["B"]);
    expect((t.setGroupSize(l, "1", 1.4).root as { size: number }).size).toBe(1);
    expect((t.setGroupSize(l, "1", -0.2).root as { size: number }).size).toBe(0);
  });
});

describe("activation", () => {
  it("ignores a click on a pane that was closed", () => {
    const l = single(["A"], "A");
    expect(t.activatePane(l, "1.2")).toBe(l);
  });

  it("adds a document to the active pane and makes it active", () => {
    const l = t.addDocumentToActivePane(twoPanes(["A"], ["B"], "1.2"), "N");
    expect(shape(l.root)).toBe("1:V0.5(1.1[A*] 1.2[B,N*])");
    expect(l.activeDocumentId).toBe("N");
  });
});
