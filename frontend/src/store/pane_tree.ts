import type { Orientation, Pane, PaneGroup, PaneLayout, PaneNode } from "../entities/pane";
import { rootPaneId } from "../entities/pane";

// Pure operations on the pane layout. Each returns a new layout, or the same object when the
// operation names a pane or document that no longer exists.

/** Leaves of the tree in tree order (pane0 before pane1). */
export function allPanes(node: PaneNode): Pane[] {
  return node.kind === "pane" ? [node] : [...allPanes(node.pane0), ...allPanes(node.pane1)];
}

export function findNode(node: PaneNode, id: string): PaneNode | undefined {
  if (node.id === id) return node;
  if (node.kind === "pane") return undefined;
  return findNode(node.pane0, id) ?? findNode(node.pane1, id);
}

export function findPane(node: PaneNode, id: string): Pane | undefined {
  const found = findNode(node, id);
  return found?.kind === "pane" ? found : undefined;
}

export function paneOfDocument(node: PaneNode, documentId: string): Pane | undefined {
  return allPanes(node).find((p) => p.documentIds.includes(documentId));
}

function firstPane(node: PaneNode): Pane {
  return node.kind === "pane" ? node : firstPane(node.pane0);
}

/** Replaces the node with id `id` by `replace(node)`, rebuilding only the path to it. */
function replaceNode(node: PaneNode, id: string, replace: (n: PaneNode) => PaneNode): PaneNode {
  if (node.id === id) return replace(node);
  if (node.kind === "pane") return node;
  const pane0 = replaceNode(node.pane0, id, replace);
  const pane1 = replaceNode(node.pane1, id, replace);
  return pane0 === node.pane0 && pane1 === node.pane1 ? node : { ...node, pane0, pane1 };
}

function updatePane(layout: PaneLayout, paneId: string, update: (p: Pane) => Pane): PaneLayout {
  const root = replaceNode(layout.root, paneId, (n) => (n.kind === "pane" ? update(n) : n));
  return root === layout.root ? layout : { ...layout, root };
}

/** Appends a document to the active pane and makes it active there and globally. */
export function addDocumentToActivePane(layout: PaneLayout, documentId: string): PaneLayout {
  if (!findPane(layout.root, layout.activePaneId)) return layout;
  return {
    ...updatePane(layout, layout.activePaneId, (p) => ({
      ...p,
      documentIds: [...p.documentIds, documentId],
      activeDocumentId: documentId,
    })),
    activeDocumentId: documentId,
  };
}

/** Activates a tab of a pane (a click on the tab). */
export function activateTab(layout: PaneLayout, paneId: string, documentId: string): PaneLayout {
  const pane = findPane(layout.root, paneId);
  if (!pane || !pane.documentIds.includes(documentId)) return layout;
  return {
    ...updatePane(layout, paneId, (p) => ({ ...p, activeDocumentId: documentId })),
    activePaneId: paneId,
    activeDocumentId: documentId,
  };
}

/** Activates a document wherever it is. */
export function activateDocument(layout: PaneLayout, documentId: string): PaneLayout {
  const pane = paneOfDocument(layout.root, documentId);
  return pane ? activateTab(layout, pane.id, documentId) : layout;
}

/** Makes a pane active (a click on its area); ignored when the pane is gone. */
export function activatePane(layout: PaneLayout, paneId: string): PaneLayout {
  const pane = findPane(layout.root, paneId);
  if (!pane) return layout;
  if (layout.activePaneId === paneId) return layout;
  return { ...layout, activePaneId: paneId, activeDocumentId: pane.activeDocumentId };
}

export function nextTab(layout: PaneLayout): PaneLayout {
  const pane = findPane(layout.root, layout.activePaneId);
  if (!pane || pane.documentIds.length === 0) return layout;
  const index = pane.documentIds.indexOf(pane.activeDocumentId);
  const next = index < 0 ? 0 : (index + 1) % pane.documentIds.length;
  return activateTab(layout, pane.id, pane.documentIds[next]!);
}

export function prevTab(layout: PaneLayout): PaneLayout {
  const pane = findPane(layout.root, layout.activePaneId);
  if (!pane) return layout;
  const index = pane.documentIds.indexOf(pane.activeDocumentId);
  if (index < 0) return layout;
  const n = pane.documentIds.length;
  return activateTab(layout, pane.id, pane.documentIds[(index - 1 + n) % n]!);
}

/**
 * Removes every empty leaf; a group left with one child is replaced by it. Returns undefined when
 * nothing would remain.
 */
export function removeEmptyPanes(node: PaneNode): PaneNode | undefined {
  if (node.kind === "pane") return node.documentIds.length > 0 ? node : undefined;
  const pane0 = removeEmptyPanes(node.pane0);
  const pane1 = removeEmptyPanes(node.pane1);
  if (!pane0) return pane1;
  if (!pane1) return pane0;
  return pane0 === node.pane0 && pane1 === node.pane1 ? node : { ...node, pane0, pane1 };
}

/** Closes a document on its pane; `destroyPaneAfterLastTab` removes panes left empty. */
export function closeDocument(
  layout: PaneLayout,
  documentId: string,
  destroyPaneAfterLastTab: boolean,
): PaneLayout {
  const pane = paneOfDocument(layout.root, documentId);
  if (!pane) return layout;
  const index = pane.documentIds.indexOf(documentId);
  const remaining = pane.documentIds.filter((id) => id !== documentId);
  const wasActive = pane.activeDocumentId === documentId;

  if (remaining.length === 0 && layout.root.kind === "group" && destroyPaneAfterLastTab) {
    const emptied = updatePane(layout, pane.id, (p) => ({ ...p, documentIds: [] }));
    const root = removeEmptyPanes(emptied.root) ?? emptied.root;
    const first = firstPane(root);
    return { root, activePaneId: first.id, activeDocumentId: first.activeDocumentId };
  }

  let activeDocumentId = pane.activeDocumentId;
  if (wasActive) {
    activeDocumentId =
      remaining.length === 0 ? "" : index > 0 ? remaining[index - 1]! : remaining.at(-1)!;
  }
  const next = updatePane(layout, pane.id, (p) => ({
    ...p,
    documentIds: remaining,
    activeDocumentId,
  }));
  if (wasActive && layout.activePaneId === pane.id) {
    return { ...next, activeDocumentId };
  }
  return next;
}

/** Splits a leaf in two; the old pane keeps its tabs as pane0 and a new empty pane is pane1. */
export function splitPane(
  layout: PaneLayout,
  paneId: string,
  orientation: Orientation,
): PaneLayout {
  const node = findPane(layout.root, paneId);
  if (!node) return layout;
  const isRoot = layout.root.id === paneId;
  const oldId = isRoot ? paneId + ".1" : paneId + ".t";
  const newId = isRoot ? paneId + ".2" : paneId + ".1";
  const group: PaneGroup = {
    kind: "group",
    id: paneId,
    orientation,
    size: 0.5,
    pane0: { ...node, id: oldId },
    pane1: { kind: "pane", id: newId, documentIds: [], activeDocumentId: "" },
  };
  const root = replaceNode(layout.root, paneId, () => group);
  const activePaneId = layout.activePaneId === paneId ? oldId : layout.activePaneId;
  return { ...layout, root, activePaneId };
}

/** Splits the active pane and makes the first child of the new group active. */
export function splitActivePane(layout: PaneLayout, orientation: Orientation): PaneLayout {
  const next = splitPane(layout, layout.activePaneId, orientation);
  if (next === layout) return layout;
  const group = findNode(next.root, layout.activePaneId);
  if (group?.kind !== "group") return next;
  const first = firstPane(group.pane0);
  return { ...next, activePaneId: first.id, activeDocumentId: first.activeDocumentId };
}

function documentsInOrder(node: PaneNode): string[] {
  return allPanes(node).flatMap((p) => p.documentIds);
}

/** Gathers every document of the tree into one root pane "1". */
export function mergeAllPanes(layout: PaneLayout): PaneLayout {
  const documentIds = documentsInOrder(layout.root);
  return {
    root: { kind: "pane", id: rootPaneId, documentIds, activeDocumentId: layout.activeDocumentId },
    activePaneId: rootPaneId,
    activeDocumentId: layout.activeDocumentId,
  };
}

/** Turns one group into a single pane holding the documents of both sides. */
export function mergeGroup(layout: PaneLayout, groupId: string): PaneLayout {
  const group = findNode(layout.root, groupId);
  if (group?.kind !== "group") return layout;
  const documentIds = documentsInOrder(group);
  const merged: Pane = {
    kind: "pane",
    id: groupId,
    documentIds,
    activeDocumentId: documentIds[0] ?? "",
  };
  return {
    root: replaceNode(layout.root, groupId, () => merged),
    activePaneId: groupId,
    activeDocumentId: merged.activeDocumentId,
  };
}

function parentOf(node: PaneNode, id: string): PaneGroup | undefined {
  if (node.kind === "pane") return undefined;
  if (node.pane0.id === id || node.pane1.id === id) return node;
  return parentOf(node.pane0, id) ?? parentOf(node.pane1, id);
}

/** Closes a pane: its parent group is replaced by the sibling. A single pane stays. */
export function closePane(layout: PaneLayout, paneId: string): PaneLayout {
  const parent = parentOf(layout.root, paneId);
  if (!parent) return layout;
  const sibling = parent.pane0.id === paneId ? parent.pane1 : parent.pane0;
  const root = replaceNode(layout.root, parent.id, () => sibling);
  if (layout.activePaneId !== paneId) return { ...layout, root };
  const first = firstPane(root);
  return { root, activePaneId: first.id, activeDocumentId: first.activeDocumentId };
}

export function setGroupSize(layout: PaneLayout, groupId: string, size: number): PaneLayout {
  const clamped = Math.min(1, Math.max(0, size));
  const root = replaceNode(layout.root, groupId, (n) =>
    n.kind === "group" ? { ...n, size: clamped } : n,
  );
  return root === layout.root ? layout : { ...layout, root };
}

/** The share of pane0 after dragging a resizer by `distance` pixels along the group's extent. */
export function sizeAfterDrag(extent: number, oldSize: number, distance: number): number {
  if (extent <= 0) return oldSize;
  return (extent * oldSize + distance) / extent;
}

/** Where a dragged tab was dropped. */
export type TabDropTarget =
  | { kind: "tab"; paneId: string; documentId: string }
  | { kind: "end"; paneId: string }
  | { kind: "pane"; paneId: string };

/** Moves a dragged tab; the source pane keeps its first tab active and is never removed. */
export function moveTab(layout: PaneLayout, documentId: string, target: TabDropTarget): PaneLayout {
  const source = paneOfDocument(layout.root, documentId);
  const targetPane = findPane(layout.root, target.paneId);
  if (!source || !targetPane) return layout;
  if (target.kind === "tab") {
    if (target.documentId === documentId) return layout;
    if (!targetPane.documentIds.includes(target.documentId)) return layout;
  }

  const sourceIds = source.documentIds.filter((id) => id !== documentId);
  let next = updatePane(layout, source.id, (p) => ({
    ...p,
    documentIds: sourceIds,
    activeDocumentId: sourceIds[0] ?? "",
  }));

  const targetNow = findPane(next.root, target.paneId)!;
  const ids = [...targetNow.documentIds];
  if (target.kind === "tab") {
    const targetIndex = ids.indexOf(target.documentId);
    const sameAndLeft =
      source.id === targetPane.id &&
      source.documentIds.indexOf(documentId) < source.documentIds.indexOf(target.documentId);
    ids.splice(sameAndLeft ? targetIndex + 1 : targetIndex, 0, documentId);
  } else {
    ids.push(documentId);
  }
  next = updatePane(next, target.paneId, (p) => ({
    ...p,
    documentIds: ids,
    activeDocumentId: documentId,
  }));
  return { ...next, activePaneId: target.paneId, activeDocumentId: documentId };
}
