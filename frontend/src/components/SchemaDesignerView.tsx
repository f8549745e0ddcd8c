import type { MouseEvent as ReactMouseEvent, WheelEvent as ReactWheelEvent } from "react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { DocumentViewProps, SchemaDesignerDocument } from "../entities/document";
import type { Rect, TableItem } from "../services/schema_designer";
import {
  boxMeets,
  boxSize,
  canvasMargin,
  canvasSize,
  linkMeets,
  linksOf,
  minimapOf,
  minimapRect,
  minimapScrollTarget,
  minimapViewRect,
  sortedFields,
  viewPortOf,
} from "../services/schema_designer";
import { designerLaidOut, designerScrolled } from "../services/schema_designer_doc";
import { activeDocument, useLayoutStore } from "../store/layout_store";
import "./schema_designer.css";

// The schema designer: the session's tables as boxes on a large canvas that pans by dragging,
// with relationship lines, Ctrl+wheel zoom and a minimap. Only the boxes near the visible part
// are rendered, so thousands of tables stay fluid.

/** Boxes this far (canvas units) outside the visible part are still rendered. */
const renderMargin = 400;
const minimapWidth = 200;
const minZoom = 0.2;
const maxZoom = 2;
const resizeQuiet = 300;
/** The visible part reaches the document this long after the scrolling stops. */
const scrollQuiet = 150;
/** The rendered part moves in steps of this many canvas units, so that panning re-renders seldom. */
const renderTile = 256;

/** The rectangle widened outwards to whole tiles. */
function toTiles(r: Rect): Rect {
  const left = Math.floor(r.left / renderTile) * renderTile;
  const top = Math.floor(r.top / renderTile) * renderTile;
  return {
    left,
    top,
    width: Math.ceil((r.left + r.width) / renderTile) * renderTile - left,
    height: Math.ceil((r.top + r.height) / renderTile) * renderTile - top,
  };
}

function sameRect(a: Rect | null, b: Rect): boolean {
  return (
    !!a && a.top === b.top && a.left === b.left && a.width === b.width && a.height === b.height
  );
}

/**
 * The view port as the canvas scrolls, for the minimap, which follows it without a render of
 * the designer.
 */
class LiveViewPort {
  current: Rect | null = null;
  private readonly listeners = new Set<() => void>();
  set(v: Rect): void {
    if (sameRect(this.current, v)) return;
    this.current = v;
    for (const l of this.listeners) l();
  }
  listen(l: () => void): () => void {
    this.listeners.add(l);
    return () => {
      this.listeners.delete(l);
    };
  }
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement
  );
}

export function SchemaDesignerView({ doc }: DocumentViewProps<SchemaDesignerDocument>) {
  const docId = doc.id;
  const scroller = useRef<HTMLDivElement>(null);
  const [zoom, setZoom] = useState(1);
  const [visible, setVisible] = useState<Rect>({ top: 0, left: 0, width: 1920, height: 1080 });
  const [live] = useState(() => new LiveViewPort());
  const reportTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(reportTimer.current), []);
  const [selection, setSelection] = useState<Rect | null>(null);
  const canvas = useMemo(() => canvasSize(doc.tables), [doc.tables]);
  const links = useMemo(() => linksOf(doc.tables), [doc.tables]);

  // The first display lays the items out.
  useEffect(() => {
    if (!doc.laidOut) designerLaidOut(docId);
  }, [docId, doc.laidOut]);

  /**
   * Reads the scroll position: the rendered band (in whole tiles, so that it changes seldom while
   * panning), the minimap's rectangle, and, once the scrolling has stopped for a moment (at once
   * when `now`), the document's visible rectangle.
   */
  const readScroll = useCallback(
    (report: boolean, now = false) => {
      const el = scroller.current;
      if (!el) return;
      const rect = toTiles({
        top: el.scrollTop / zoom - canvasMargin,
        left: el.scrollLeft / zoom - canvasMargin,
        width: el.clientWidth / zoom,
        height: el.clientHeight / zoom,
      });
      setVisible((v) => (sameRect(v, rect) ? v : rect));
      const viewPort = viewPortOf(
        el.scrollTop,
        el.scrollLeft,
        el.clientWidth,
        el.clientHeight,
        zoom,
      );
      live.set(viewPort);
      if (!report) return;
      clearTimeout(reportTimer.current);
      if (now) designerScrolled(docId, viewPort);
      else reportTimer.current = setTimeout(() => designerScrolled(docId, viewPort), scrollQuiet);
    },
    [docId, zoom, live],
  );
  useLayoutEffect(() => readScroll(true, true), [readScroll]);

  // A change of the view's size is reported once it has settled for 300 ms.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      readScroll(false);
      clearTimeout(timer);
      timer = setTimeout(() => readScroll(true, true), resizeQuiet);
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      clearTimeout(timer);
    };
  }, [readScroll]);

  // Delete does nothing here while this designer is the active document and the key is not
  // meant for a text field; everywhere else it keeps its meaning.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Delete" || isEditable(e.target)) return;
      if (activeDocument()?.id !== docId) return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [docId]);

  // Pressing on the canvas and dragging pans; with Shift it draws a selection rectangle.
  const onMouseDown = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    const el = scroller.current;
    if (!el) return;
    e.preventDefault();
    const startX = e.clientX;
    const startY = e.clientY;
    const startLeft = el.scrollLeft;
    const startTop = el.scrollTop;
    const bounds = el.getBoundingClientRect();
    const toCanvas = (cx: number, cy: number) => ({
      x: Math.min(
        canvas.width,
        Math.max(0, (cx - bounds.left + el.scrollLeft) / zoom - canvasMargin),
      ),
      y: Math.min(
        canvas.height,
        Math.max(0, (cy - bounds.top + el.scrollTop) / zoom - canvasMargin),
      ),
    });
    const selecting = e.shiftKey;
    const origin = toCanvas(startX, startY);
    const move = (m: MouseEvent) => {
      if (selecting) {
        const p = toCanvas(m.clientX, m.clientY);
        setSelection({
          left: Math.min(origin.x, p.x),
          top: Math.min(origin.y, p.y),
          width: Math.abs(p.x - origin.x),
          height: Math.abs(p.y - origin.y),
        });
      } else {
        el.scrollLeft = startLeft - (m.clientX - startX);
        el.scrollTop = startTop - (m.clientY - startY);
      }
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      // The diagram is read-only: the rectangle selects nothing.
      setSelection(null);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  // Ctrl+wheel zooms around the pointer.
  const onWheel = (e: ReactWheelEvent) => {
    if (!e.ctrlKey) return;
    const el = scroller.current;
    if (!el) return;
    const next = Math.min(maxZoom, Math.max(minZoom, zoom * (e.deltaY < 0 ? 1.1 : 1 / 1.1)));
    if (next === zoom) return;
    const bounds = el.getBoundingClientRect();
    const px = e.clientX - bounds.left;
    const py = e.clientY - bounds.top;
    const cx = (el.scrollLeft + px) / zoom;
    const cy = (el.scrollTop + py) / zoom;
    setZoom(next);
    requestAnimationFrame(() => {
      el.scrollLeft = cx * next - px;
      el.scrollTop = cy * next - py;
    });
  };
  // React's wheel listener is passive: the page's own zoom is kept off with a native one.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const stop = (e: WheelEvent) => {
      if (e.ctrlKey) e.preventDefault();
    };
    el.addEventListener("wheel", stop, { passive: false });
    return () => el.removeEventListener("wheel", stop);
  }, []);

  const scrollTo = useCallback(
    (left: number, top: number) => {
      scroller.current?.scrollTo({ left: left * zoom, top: top * zoom, behavior: "smooth" });
    },
    [zoom],
  );

  // Before the first layout every box sits at the origin: none is drawn until they have places.
  const shown = useMemo(
    () => (doc.laidOut ? doc.tables.filter((t) => boxMeets(t, visible, renderMargin)) : []),
    [doc.laidOut, doc.tables, visible],
  );
  const shownLinks = useMemo(
    () => (doc.laidOut ? links.filter((l) => linkMeets(l, visible, renderMargin)) : []),
    [doc.laidOut, links, visible],
  );
  const outerWidth = (canvas.width + 2 * canvasMargin) * zoom;
  const outerHeight = (canvas.height + 2 * canvasMargin) * zoom;
  return (
    <div
      className="schema-designer"
      data-schema-designer={docId}
      data-laid-out={doc.laidOut ? "" : undefined}
    >
      <div
        className="schema-designer__scroller"
        ref={scroller}
        onScroll={() => readScroll(true)}
        onMouseDown={onMouseDown}
        onWheel={onWheel}
      >
        <div className="schema-designer__outer" style={{ width: outerWidth, height: outerHeight }}>
          <div
            className="schema-designer__canvas"
            data-zoom={zoom}
            style={{
              width: canvas.width,
              height: canvas.height,
              transform: `scale(${zoom})`,
              left: canvasMargin * zoom,
              top: canvasMargin * zoom,
            }}
          >
            <svg className="schema-designer__links" width={canvas.width} height={canvas.height}>
              {shownLinks.map((l) => (
                <path
                  key={l.key}
                  d={`M${l.x1},${l.y1} C${(l.x1 + l.x2) / 2},${l.y1} ${(l.x1 + l.x2) / 2},${l.y2} ${l.x2},${l.y2}`}
                />
              ))}
            </svg>
            {shown.map((t) => (
              <TableBox key={t.id} item={t} />
            ))}
            {selection ? (
              <div
                className="schema-designer__selection"
                style={{
                  left: selection.left,
                  top: selection.top,
                  width: selection.width,
                  height: selection.height,
                }}
              />
            ) : null}
          </div>
        </div>
      </div>
      <MinimapOverlay doc={doc} live={live} canvas={canvas} onScrollTo={scrollTo} />
    </div>
  );
}

const TableBox = memo(function TableBox({ item }: { item: TableItem }) {
  const size = boxSize(item);
  return (
    <div
      className="schema-designer__table"
      data-table={item.name}
      style={{
        left: item.x,
        top: item.y,
        width: size.width,
        height: size.height,
        zIndex: item.zIndex,
        background: item.color,
      }}
    >
      <div className="schema-designer__table-name" title={item.name}>
        {item.name}
      </div>
      {item.comment ? (
        <textarea className="schema-designer__comment" readOnly value={item.comment} />
      ) : null}
      <div className="schema-designer__fields">
        {sortedFields(item).map((f) => (
          <div className="schema-designer__field" key={f.id} data-field={f.name}>
            <span className="schema-designer__field-name">{f.name}</span>
            <span className="schema-designer__field-type">{f.type}</span>
          </div>
        ))}
      </div>
    </div>
  );
});

/**
 * The minimap in the designer's corner: every box at its real size, the visible rectangle, and
 * a click that scrolls the canvas so that the visible rectangle is centred there. It shows only
 * while this designer is the active document.
 */
function MinimapOverlay({
  doc,
  live,
  canvas,
  onScrollTo,
}: {
  doc: SchemaDesignerDocument;
  live: LiveViewPort;
  canvas: { width: number; height: number };
  onScrollTo: (left: number, top: number) => void;
}) {
  const active = useLayoutStore((s) => s.layout.activeDocumentId === doc.id);
  const ref = useRef<HTMLCanvasElement>(null);
  const m = useMemo(() => minimapOf(minimapWidth, canvas), [canvas]);
  useLayoutEffect(() => {
    const c = ref.current;
    const ctx = c?.getContext("2d");
    if (!c || !ctx) return;
    ctx.clearRect(0, 0, c.width, c.height);
    ctx.strokeStyle = "rgba(60, 70, 90, 0.8)";
    for (const t of doc.tables) {
      const r = minimapRect(m, t);
      ctx.fillStyle = t.color;
      ctx.fillRect(r.left, r.top, r.width, r.height);
      if (r.width > 2) ctx.strokeRect(r.left + 0.5, r.top + 0.5, r.width - 1, r.height - 1);
    }
  }, [doc.tables, m]);
  // The visible rectangle follows the scrolling straight in the page, without a render.
  const viewRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const place = () => {
      const el = viewRef.current;
      const v = live.current ?? doc.viewPort;
      if (!el) return;
      if (!v) {
        el.hidden = true;
        return;
      }
      const r = minimapViewRect(m, v);
      el.hidden = false;
      el.style.left = `${r.left}px`;
      el.style.top = `${r.top}px`;
      el.style.width = `${r.width}px`;
      el.style.height = `${r.height}px`;
    };
    place();
    return live.listen(place);
  }, [live, m, doc.viewPort, active]);
  if (!active) return null;
  const onClick = (e: ReactMouseEvent) => {
    const viewPort = live.current ?? doc.viewPort;
    if (e.button !== 0 || !viewPort) return;
    const bounds = e.currentTarget.getBoundingClientRect();
    const target = minimapScrollTarget(
      m,
      e.clientX - bounds.left,
      e.clientY - bounds.top,
      viewPort,
    );
    onScrollTo(target.left, target.top);
  };
  return (
    <div
      className="schema-designer__minimap"
      data-minimap
      style={{ width: m.width, height: m.height }}
      onClick={onClick}
    >
      <canvas ref={ref} width={m.width} height={m.height} />
      <div className="schema-designer__minimap-view" ref={viewRef} hidden />
    </div>
  );
}
