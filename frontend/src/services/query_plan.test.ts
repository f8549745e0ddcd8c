import { describe, expect, it } from "vitest";
import type { QueryResult, QueryResultItem } from "../api/query_messages";
import type { PlanNode, PlanRecord } from "./query_plan";
import {
  buildTree,
  connectorsOf,
  layoutTree,
  notAPlanText,
  ownCost,
  ownTime,
  readPlan,
  visibleBand,
} from "./query_plan";

function node(time: number, cost: number, plans?: PlanNode[], loops?: number): PlanNode {
  const n: PlanNode = { "Node Type": "N", "Actual Total Time": time, "Total Cost": cost };
  if (plans) n.Plans = plans;
  if (loops !== undefined) n["Actual Loops"] = loops;
  return n;
}

describe("own time and cost", () => {
  it.each([
    ["a single node", node(1.5, 10), "1.500", "10.00"],
    [
      "a parent of children taking 1 and 2",
      node(5, 20, [node(1, 4), node(2, 6)]),
      "2.000",
      "10.00",
    ],
    [
      "a parent outrun by its children",
      node(2, 5, [node(1.5, 3), node(1.5, 3)]),
      "-1.000",
      "-1.00",
    ],
    [
      "a node without execution statistics",
      { "Node Type": "N", "Total Cost": 3.456 },
      "0.000",
      "3.46",
    ],
    // A nested loop's inner side ran 1000 times, 0.01 ms each: 10 ms in all.
    [
      "an inner side of 1000 loops",
      node(12, 50, [node(1, 5, undefined, 1), node(0.01, 0.5, undefined, 1000)], 1),
      "1.000",
      "44.50",
    ],
  ])("%s", (_, root, tm, cost) => {
    const [v] = buildTree({ Plan: root });
    expect(v!.tm).toBe(tm);
    expect(v!.nodeCost).toBe(cost);
  });

  it("counts a node's own loops", () => {
    const inner = node(0.02, 1, [node(0.01, 0.5, undefined, 1000)], 1000);
    expect(ownTime(inner)).toBeCloseTo(10);
    expect(ownCost(inner)).toBeCloseTo(0.5);
  });
});

describe("numbering, layout and folding", () => {
  // root, A (with A1), B
  const plan: PlanRecord = {
    Plan: {
      ...node(5, 5),
      "Node Type": "Root",
      Plans: [
        { ...node(2, 2), "Node Type": "A", Plans: [{ ...node(1, 1), "Node Type": "A1" }] },
        { ...node(1, 1), "Node Type": "B" },
      ],
    },
  };

  it("numbers depth first and places each shown node one slot below the last", () => {
    const nodes = buildTree(plan);
    expect(nodes.map((v) => [v.id, v.node["Node Type"], v.depth, v.childCount])).toEqual([
      [1, "Root", 0, 2],
      [2, "A", 1, 1],
      [3, "A1", 2, 0],
      [4, "B", 1, 0],
    ]);
    const shown = layoutTree(nodes, new Set());
    expect(shown.map((v) => [v.id, v.verticalPosition, v.totalHeight])).toEqual([
      [1, 0, 312],
      [2, 78, 156],
      [3, 156, 78],
      [4, 234, 78],
    ]);
  });

  it("folding A moves B up to the second slot and shortens the root", () => {
    const nodes = buildTree(plan);
    const shown = layoutTree(nodes, new Set([2]));
    expect(shown.map((v) => [v.id, v.verticalPosition, v.totalHeight])).toEqual([
      [1, 0, 234],
      [2, 78, 78],
      [4, 156, 78],
    ]);
    // Unfolding brings it back.
    expect(layoutTree(nodes, new Set()).map((v) => v.verticalPosition)).toEqual([0, 78, 156, 234]);
  });

  it("draws a parent's line from its box down to its last child's middle", () => {
    const nodes = buildTree(plan);
    const shown = layoutTree(nodes, new Set());
    const lines = connectorsOf(shown, 0, shown.length);
    const verticalOfRoot = lines.filter((l) => l.x1 === 20 && l.x2 === 20);
    expect(Math.min(...verticalOfRoot.map((l) => Math.min(l.y1, l.y2)))).toBe(72);
    expect(Math.max(...verticalOfRoot.map((l) => Math.max(l.y1, l.y2)))).toBe(234 + 35);
    expect(lines).toContainEqual({ x1: 20, y1: 269, x2: 50, y2: 269 });
  });

  it("draws the root's line through a band that shows only A's deep subtree", () => {
    const nodes = buildTree(plan);
    const shown = layoutTree(nodes, new Set());
    // Only A1 (index 2) is in the band: the piece of the root's line down to B crosses it.
    const lines = connectorsOf(shown, 2, 3);
    expect(lines).toContainEqual({ x1: 20, y1: 78 + 35, x2: 20, y2: 234 + 35 });
  });

  it.each([
    [10, 0, 800, [0, 10]],
    [100, 780, 1560, [10, 20]],
    [100, -400, 100, [0, 2]],
    [3, 1000, 2000, [3, 3]],
  ])("of %d shown nodes the band %d..%d draws %j", (count, top, bottom, band) => {
    expect(visibleBand(count, top, bottom)).toEqual(band);
  });
});

describe("readPlan", () => {
  const set = (columns: string[], rows: string[][]): QueryResultItem => ({
    columns,
    columnTypes: null,
    data: rows.map((row) => ({ row })),
    rowsAffected: 0,
    success: true,
    errorMessage: "",
    errorPosition: 0,
    errorCode: 0,
  });
  const result = (sets: QueryResultItem[] | null): QueryResult => ({
    sessionId: "s",
    queryId: "q",
    executionTime: 1,
    success: true,
    errorMessage: "",
    errorPosition: 0,
    errorCode: 0,
    resultSet: sets,
  });
  const planText = JSON.stringify([{ Plan: node(1, 1), "Execution Time": 1 }]);

  it("takes the plan from the QUERY PLAN result between BEGIN and ROLLBACK", () => {
    const r = readPlan(result([set([], []), set(["QUERY PLAN"], [[planText]]), set([], [])]));
    expect(r.kind).toBe("plan");
  });
  it.each([
    ["no result sets", result([]), { kind: "empty" }],
    ["a null list", result(null), { kind: "empty" }],
    [
      "a text that is not JSON",
      result([set(["x"], [["hello"]])]),
      { kind: "error", message: notAPlanText },
    ],
    [
      "JSON without a plan",
      result([set(["x"], [["[1]"]])]),
      { kind: "error", message: notAPlanText },
    ],
    ["no rows", result([set(["x"], [])]), { kind: "error", message: notAPlanText }],
  ])("%s", (_, r, expected) => {
    expect(readPlan(r)).toEqual(expected);
  });
});
