import type { QueryResult } from "../api/query_messages";

// The plan of a query as PostgreSQL explains it in JSON, and the tree of boxes drawn for it:
// reading the plan out of a query result, each node's own time and cost, the depth-first
// numbering, the vertical layout with folded subtrees, and the band of boxes a viewport shows.

/** A plan node with the keys the database writes; only some of them are read. */
export interface PlanNode {
  "Node Type"?: string;
  "Total Cost"?: number;
  "Plan Rows"?: number;
  "Actual Total Time"?: number;
  "Actual Rows"?: number;
  "Actual Loops"?: number;
  Plans?: PlanNode[];
  [key: string]: unknown;
}

/** Element 0 of the JSON array the explanation returns. */
export interface PlanRecord {
  Plan: PlanNode;
  "Planning Time"?: number;
  "Execution Time"?: number;
  [key: string]: unknown;
}

export type PlanReading =
  { kind: "plan"; plan: PlanRecord } | { kind: "empty" } | { kind: "error"; message: string };

export const planColumn = "QUERY PLAN";
export const notAPlanText = "The result is not a query plan";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/**
 * The plan in a result: the first row of the result set whose only column is "QUERY PLAN" (the
 * explanation runs between a BEGIN and a ROLLBACK, whose results carry no rows), else of result
 * set 0. A result without result sets has no plan; a text that is not a JSON plan is an error.
 */
export function readPlan(result: QueryResult | null): PlanReading {
  const sets = result?.resultSet ?? [];
  if (sets.length === 0) return { kind: "empty" };
  const set = sets.find((s) => s.columns?.[0] === planColumn) ?? sets[0]!;
  const text = set.data?.[0]?.row[0];
  if (text === undefined) return { kind: "error", message: notAPlanText };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { kind: "error", message: notAPlanText };
  }
  const record: unknown = Array.isArray(parsed) ? parsed[0] : undefined;
  if (!isObject(record) || !isObject(record.Plan)) return { kind: "error", message: notAPlanText };
  return { kind: "plan", plan: record as PlanRecord };
}

function num(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

/** How often a node ran; a node without the key (a plan without execution) ran once. */
function loopsOf(node: PlanNode): number {
  const loops = node["Actual Loops"];
  return typeof loops === "number" && Number.isFinite(loops) ? loops : 1;
}

/**
 * The time spent in a node over all its runs: "Actual Total Time" is the average of one run,
 * so a node that ran a thousand times inside a nested loop spent a thousand times that.
 */
export function nodeTotalTime(node: PlanNode): number {
  return num(node["Actual Total Time"]) * loopsOf(node);
}

/** The node's own time in milliseconds: its time over all runs less its children's. */
export function ownTime(node: PlanNode): number {
  let t = nodeTotalTime(node);
  for (const child of node.Plans ?? []) t -= nodeTotalTime(child);
  return t;
}

/** The node's own cost: its total cost less its direct children's. */
export function ownCost(node: PlanNode): number {
  let c = num(node["Total Cost"]);
  for (const child of node.Plans ?? []) c -= num(child["Total Cost"]);
  return c;
}

export interface VisualNode {
  /** 1-based, depth first, a node before its children. */
  id: number;
  node: PlanNode;
  /** Own time with exactly three decimals. */
  tm: string;
  /** Own cost with exactly two decimals. */
  nodeCost: string;
  /** Own time as a share (0 to 1) of the whole execution. */
  share: number;
  childCount: number;
  depth: number;
  parent: VisualNode | null;
  children: VisualNode[];
  verticalPosition: number;
  totalHeight: number;
}

export const Layout = {
  padding: 10,
  boxWidth: 300,
  boxHeight: 70,
  radius: 6,
  slot: 78,
  indent: 30,
  width: 660,
} as const;

function fixed(v: number, digits: number): string {
  // -0.000 reads as 0.000.
  const text = v.toFixed(digits);
  return Number(text) === 0 ? (0).toFixed(digits) : text;
}

/** The tree of visual nodes of a plan, numbered depth first (iteratively: plans may be deep). */
export function buildTree(plan: PlanRecord): VisualNode[] {
  const all: VisualNode[] = [];
  const whole = num(plan["Execution Time"]) || nodeTotalTime(plan.Plan);
  const make = (node: PlanNode, depth: number, parent: VisualNode | null): VisualNode => {
    const own = ownTime(node);
    const v: VisualNode = {
      id: all.length + 1,
      node,
      tm: fixed(own, 3),
      nodeCost: fixed(ownCost(node), 2),
      share: whole > 0 ? Math.min(1, Math.max(0, own / whole)) : 0,
      childCount: node.Plans?.length ?? 0,
      depth,
      parent,
      children: [],
      verticalPosition: 0,
      totalHeight: Layout.slot,
    };
    all.push(v);
    parent?.children.push(v);
    return v;
  };
  const stack: { node: PlanNode; depth: number; parent: VisualNode | null }[] = [
    { node: plan.Plan, depth: 0, parent: null },
  ];
  while (stack.length > 0) {
    const { node, depth, parent } = stack.pop()!;
    const v = make(node, depth, parent);
    const kids = (node.Plans ?? []).filter(isObject) as PlanNode[];
    for (let i = kids.length - 1; i >= 0; i--)
      stack.push({ node: kids[i]!, depth: depth + 1, parent: v });
  }
  return all;
}

/**
 * Lays the tree out with the folded nodes (by id) closed: sets every shown node's
 * `verticalPosition` and `totalHeight` and returns the shown nodes top to bottom. Each shown node
 * takes one slot, so the list index times the slot height is its position.
 */
export function layoutTree(
  nodes: readonly VisualNode[],
  folded: ReadonlySet<number>,
): VisualNode[] {
  const shown: VisualNode[] = [];
  const root = nodes[0];
  if (!root) return shown;
  const stack: VisualNode[] = [root];
  while (stack.length > 0) {
    const v = stack.pop()!;
    v.verticalPosition = shown.length * Layout.slot;
    shown.push(v);
    if (folded.has(v.id)) continue;
    for (let i = v.children.length - 1; i >= 0; i--) stack.push(v.children[i]!);
  }
  // Heights bottom-up: every shown node's subtree ends where the next shown non-descendant starts.
  for (let i = shown.length - 1; i >= 0; i--) {
    const v = shown[i]!;
    let h = Layout.slot;
    if (!folded.has(v.id)) for (const c of v.children) h += c.totalHeight;
    v.totalHeight = h;
  }
  return shown;
}

/** The box's top-left corner. */
export function boxOrigin(v: VisualNode): { x: number; y: number } {
  return { x: Layout.padding + Layout.indent * v.depth, y: v.verticalPosition + 2 };
}

/** Width of the drawing: the usual 660, wider when deep nodes would leave it. */
export function drawingWidth(nodes: readonly VisualNode[]): number {
  let deepest = 0;
  for (const v of nodes) deepest = Math.max(deepest, v.depth);
  return Math.max(Layout.width, 2 * Layout.padding + Layout.indent * deepest + Layout.boxWidth);
}

/** Indexes [first, last) of the shown nodes whose slots meet the band [top, bottom). */
export function visibleBand(count: number, top: number, bottom: number): [number, number] {
  const first = Math.max(0, Math.floor(top / Layout.slot));
  const last = Math.min(count, Math.ceil(bottom / Layout.slot));
  return [Math.min(first, last), last];
}

/** One straight connector line. */
export interface Segment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

function middle(v: VisualNode): number {
  return v.verticalPosition + 35;
}

/**
 * The connector lines that cross the shown nodes [first, last). A parent's vertical line runs
 * from its box's bottom to its last child's middle; it is drawn piecewise, one piece above each
 * child, so that a band far below a parent still gets the piece that passes through it.
 */
export function connectorsOf(shown: readonly VisualNode[], first: number, last: number): Segment[] {
  const out: Segment[] = [];
  const piece = (child: VisualNode) => {
    const parent = child.parent!;
    const x = boxOrigin(parent).x + 10;
    const index = parent.children.indexOf(child);
    const prev = index > 0 ? parent.children[index - 1] : undefined;
    const top = prev ? middle(prev) : parent.verticalPosition + 2 + Layout.boxHeight;
    out.push({ x1: x, y1: top, x2: x, y2: middle(child) });
    out.push({ x1: x, y1: middle(child), x2: x + 30, y2: middle(child) });
  };
  for (let i = first; i < last; i++) {
    const v = shown[i]!;
    if (v.parent) piece(v);
  }
  // Pieces that start in or above the band and end below it: those of the next siblings of
  // the band's last node and of its ancestors, when that sibling lies below the band.
  const bottom = last * Layout.slot;
  for (let a = last > first ? shown[last - 1] : undefined; a?.parent; a = a.parent) {
    const siblings = a.parent.children;
    const next = siblings[siblings.indexOf(a) + 1];
    if (next && next.verticalPosition >= bottom) piece(next);
  }
  return out;
}

/** The facts of a node shown in its tooltip, one per line. */
export function nodeFacts(node: PlanNode): string[] {
  const keys = [
    "Relation Name",
    "Schema",
    "Alias",
    "Index Name",
    "Join Type",
    "Index Cond",
    "Hash Cond",
    "Merge Cond",
    "Filter",
    "Join Filter",
    "Rows Removed by Filter",
    "Sort Key",
    "Sort Method",
    "Actual Loops",
    "Shared Hit Blocks",
    "Shared Read Blocks",
    "Temp Read Blocks",
    "Temp Written Blocks",
  ];
  const facts: string[] = [];
  for (const key of keys) {
    const v = node[key];
    if (v === undefined || v === null || v === "") continue;
    facts.push(`${key}: ${Array.isArray(v) ? v.join(", ") : String(v)}`);
  }
  return facts;
}

/** The planning and execution totals above the drawing. */
export function planTotals(plan: PlanRecord): string {
  const parts: string[] = [];
  if (typeof plan["Planning Time"] === "number")
    parts.push(`Planning: ${plan["Planning Time"].toFixed(3)} ms`);
  if (typeof plan["Execution Time"] === "number")
    parts.push(`Execution: ${plan["Execution Time"].toFixed(3)} ms`);
  return parts.join("  ·  ");
}
