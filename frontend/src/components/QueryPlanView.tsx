import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { DocumentViewProps, QueryPlanDocument } from "../entities/document";
import type { PlanRecord, VisualNode } from "../services/query_plan";
import {
  boxOrigin,
  buildTree,
  connectorsOf,
  drawingWidth,
  Layout,
  layoutTree,
  nodeFacts,
  planTotals,
  readPlan,
  visibleBand,
} from "../services/query_plan";
import { useConnectionStore } from "../store/connection_store";
import "./query_plan.css";

// The plan of an explained query as an indented tree of boxes, one per plan node. Only the
// boxes in the scrolled-to band (and a margin) are drawn, so plans of thousands of nodes stay
// fluid; clicking a box with children folds or unfolds its subtree.

export const loadingText = "Loading...";
export const planClosedText = "Connection closed";
/** Extra height drawn above and below the visible part, in drawing units. */
const bandMargin = 400;

export function QueryPlanView({ doc }: DocumentViewProps<QueryPlanDocument>) {
  const sessionOpen = useConnectionStore((s) =>
    s.sessions.some((x) => x.sessionId === doc.sessionId),
  );
  const reading = useMemo(
    () => (doc.state === "normal" ? readPlan(doc.queryResult) : null),
    [doc.state, doc.queryResult],
  );
  let body;
  if (doc.state === "error") {
    body = <PlanMessage error text={doc.errorMessage || "The explanation failed"} />;
  } else if (doc.state === "loading" || doc.state === "executing") {
    body = sessionOpen ? (
      <PlanMessage text={loadingText} />
    ) : (
      <PlanMessage error text={planClosedText} />
    );
  } else if (reading?.kind === "error") {
    body = <PlanMessage error text={reading.message} />;
  } else if (reading?.kind === "plan") {
    body = <PlanDrawing plan={reading.plan} />;
  } else {
    body = null;
  }
  return (
    <div className="query-plan" data-query-plan={doc.id}>
      {body}
    </div>
  );
}

function PlanMessage({ text, error }: { text: string; error?: boolean }) {
  return (
    <div
      className={error ? "query-plan__error" : "query-plan__message"}
      role={error ? "alert" : "status"}
    >
      {text}
    </div>
  );
}

/** Fill of a box: from the canvas colour towards red with the node's share of the time. */
function tint(share: number): string {
  const alpha = Math.round(Math.min(1, Math.max(0, share)) * 70) / 100;
  return `rgba(220, 53, 34, ${alpha})`;
}

/** The drawing's top within the scrolled content: the scroller's top padding. */
const drawingTop = 10;

/** A band of the drawing from the scroll position, widened to whole slots so that small scrolls keep it. */
function bandOf(scrollTop: number, height: number): [number, number] {
  const top = Math.floor((scrollTop - drawingTop - bandMargin) / Layout.slot) * Layout.slot;
  const bottom =
    Math.ceil((scrollTop - drawingTop + height + bandMargin) / Layout.slot) * Layout.slot;
  return [top, bottom];
}

function PlanDrawing({ plan }: { plan: PlanRecord }) {
  const nodes = useMemo(() => buildTree(plan), [plan]);
  const [folded, setFolded] = useState<ReadonlySet<number>>(() => new Set());
  const shown = useMemo(() => layoutTree(nodes, folded), [nodes, folded]);
  const width = useMemo(() => drawingWidth(nodes), [nodes]);
  const scroller = useRef<HTMLDivElement>(null);
  // Until the scroller has a size, the window's height stands for it: nothing here reads the
  // layout while the page is being changed, so the first paint costs one layout.
  const [band, setBand] = useState<[number, number]>(() => bandOf(0, window.innerHeight));
  const height = (nodes[0]?.totalHeight ?? 0) + 4;

  const measure = useCallback((scrollTop: number, viewHeight: number) => {
    const [top, bottom] = bandOf(scrollTop, viewHeight);
    setBand((b) => (b[0] === top && b[1] === bottom ? b : [top, bottom]));
  }, []);
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.contentRect;
      if (box) measure(el.scrollTop, box.height);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  const [first, last] = visibleBand(shown.length, band[0], band[1]);
  const lines = connectorsOf(shown, first, last);
  const toggle = useCallback((v: VisualNode) => {
    if (v.childCount === 0) return;
    setFolded((f) => {
      const next = new Set(f);
      if (!next.delete(v.id)) next.add(v.id);
      return next;
    });
  }, []);
  const totals = planTotals(plan);
  return (
    <>
      {totals ? <div className="query-plan__totals">{totals}</div> : null}
      <div
        className="query-plan__scroller"
        ref={scroller}
        onScroll={(e) => measure(e.currentTarget.scrollTop, e.currentTarget.clientHeight)}
      >
        <svg
          className="query-plan__drawing"
          width={width}
          height={height}
          viewBox={`0 0 ${width} ${height}`}
          role="tree"
          aria-label="Query plan"
        >
          {lines.map((s, i) => (
            <line
              key={i}
              className="query-plan__connector"
              x1={s.x1}
              y1={s.y1}
              x2={s.x2}
              y2={s.y2}
            />
          ))}
          {shown.slice(first, last).map((v) => (
            <PlanBox
              key={v.id}
              v={v}
              top={v.verticalPosition}
              folded={folded.has(v.id)}
              onToggle={toggle}
            />
          ))}
        </svg>
      </div>
    </>
  );
}

// A box renders again only when it moved or folded: the layout moves the nodes in place, so
// their position is passed on its own.
const PlanBox = memo(function PlanBox({
  v,
  folded,
  onToggle,
}: {
  v: VisualNode;
  top: number;
  folded: boolean;
  onToggle: (v: VisualNode) => void;
}) {
  const { x, y } = boxOrigin(v);
  const n = v.node;
  const facts = nodeFacts(n);
  const classes = ["query-plan__node"];
  if (v.childCount > 0) classes.push("query-plan__node--parent");
  if (folded) classes.push("query-plan__node--folded");
  return (
    <g
      className={classes.join(" ")}
      data-node-id={v.id}
      role="treeitem"
      aria-expanded={v.childCount > 0 ? !folded : undefined}
      onClick={() => onToggle(v)}
    >
      <title>
        {[
          `#${v.id} ${n["Node Type"] ?? ""}`,
          `Share of time: ${(v.share * 100).toFixed(1)}%`,
          ...facts,
        ].join("\n")}
      </title>
      <rect
        className="query-plan__box"
        x={x}
        y={y}
        width={Layout.boxWidth}
        height={Layout.boxHeight}
        rx={Layout.radius}
        ry={Layout.radius}
        strokeWidth={1}
      />
      <rect
        className="query-plan__tint"
        x={x}
        y={y}
        width={Layout.boxWidth}
        height={Layout.boxHeight}
        rx={Layout.radius}
        ry={Layout.radius}
        fill={tint(v.share)}
      />
      <text x={x + 5} y={y + 15} className="query-plan__title">
        {`#${v.id} ${n["Node Type"] ?? ""}`}
      </text>
      <text x={x + 5} y={y + 30}>{`Duration: ${v.tm} ms`}</text>
      <text x={x + 5} y={y + 45}>
        {`Rows: ${String(n["Actual Rows"] ?? "")} (Planned: ${String(n["Plan Rows"] ?? "")})`}
      </text>
      <text x={x + 5} y={y + 60}>
        {`Cost: ${v.nodeCost} (Total: ${String(n["Total Cost"] ?? "")})`}
      </text>
    </g>
  );
});
