import type { TabDropTarget } from "../store/pane_tree";
import { layoutActions } from "../store/layout_store";

// Dragging a tab: the drag starts after the pointer moved 10 pixels and makes the tab active at
// once; near its bar the tab follows only horizontally. Dropping finds the element under the
// pointer: a tab, the free space after a bar's last tab, or an empty pane. Anything else (the
// sidebar among them) leaves the tabs as they were.

export const dragThresholdPx = 10;
export const horizontalBandPx = 50;

interface DragState {
  documentId: string;
  paneId: string;
  startX: number;
  startY: number;
  offsetX: number;
  barTop: number;
  barCenterY: number;
  source: HTMLElement;
  ghost: HTMLElement | null;
  hovered: HTMLElement | null;
}

let drag: DragState | null = null;

export function dropTargetAt(el: Element | null): TabDropTarget | null {
  if (!el) return null;
  const tab = el.closest<HTMLElement>("[data-tab-doc]");
  if (tab?.dataset.tabDoc && tab.dataset.tabPane) {
    return { kind: "tab", paneId: tab.dataset.tabPane, documentId: tab.dataset.tabDoc };
  }
  const end = el.closest<HTMLElement>("[data-tabbar-end]");
  if (end?.dataset.tabbarEnd) return { kind: "end", paneId: end.dataset.tabbarEnd };
  const empty = el.closest<HTMLElement>("[data-empty-pane]");
  if (empty?.dataset.emptyPane) return { kind: "pane", paneId: empty.dataset.emptyPane };
  return null;
}

function dropElementAt(el: Element | null): HTMLElement | null {
  return el?.closest<HTMLElement>("[data-tab-doc], [data-tabbar-end], [data-empty-pane]") ?? null;
}

export function beginTabPointer(e: PointerEvent, documentId: string, paneId: string): void {
  if (e.button !== 0) return;
  const source = e.currentTarget as HTMLElement;
  const rect = source.getBoundingClientRect();
  const bar = source.closest(".tabbar")?.getBoundingClientRect() ?? rect;
  drag = {
    documentId,
    paneId,
    startX: e.clientX,
    startY: e.clientY,
    offsetX: e.clientX - rect.left,
    barTop: rect.top,
    barCenterY: bar.top + bar.height / 2,
    source,
    ghost: null,
    hovered: null,
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", onUp);
  window.addEventListener("pointercancel", cancel);
}

function onMove(e: PointerEvent): void {
  if (!drag) return;
  if (!drag.ghost) {
    if (Math.hypot(e.clientX - drag.startX, e.clientY - drag.startY) < dragThresholdPx) return;
    layoutActions.activateTab(drag.paneId, drag.documentId);
    const ghost = drag.source.cloneNode(true) as HTMLElement;
    ghost.classList.add("tab--ghost");
    ghost.style.width = `${drag.source.getBoundingClientRect().width}px`;
    document.body.appendChild(ghost);
    drag.ghost = ghost;
    document.body.classList.add("is-dragging-tab");
  }
  const nearBar = Math.abs(e.clientY - drag.barCenterY) <= horizontalBandPx;
  drag.ghost.style.left = `${e.clientX - drag.offsetX}px`;
  drag.ghost.style.top = `${nearBar ? drag.barTop : e.clientY - 12}px`;
  const hovered = dropElementAt(document.elementFromPoint(e.clientX, e.clientY));
  if (hovered !== drag.hovered) {
    drag.hovered?.classList.remove("is-drop-target");
    hovered?.classList.add("is-drop-target");
    drag.hovered = hovered;
  }
}

function onUp(e: PointerEvent): void {
  const state = drag;
  cancel();
  if (!state?.ghost) return;
  const target = dropTargetAt(document.elementFromPoint(e.clientX, e.clientY));
  if (target) layoutActions.moveTab(state.documentId, target);
}

function cancel(): void {
  window.removeEventListener("pointermove", onMove);
  window.removeEventListener("pointerup", onUp);
  window.removeEventListener("pointercancel", cancel);
  if (drag?.ghost) drag.ghost.remove();
  drag?.hovered?.classList.remove("is-drop-target");
  document.body.classList.remove("is-dragging-tab");
  drag = null;
}
