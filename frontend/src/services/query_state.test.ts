import { describe, expect, it } from "vitest";
import type { QueryResult } from "../api/query_messages";
import type { AnyDocument } from "../entities/document";
import { errorPositionToOffset, isRunning, rebindPatch, resultPatch } from "./query_state";

describe("errorPositionToOffset", () => {
  it.each([
    // text, 1-based character position, editor offset
    ["select * fron t", 15, 14],
    ["select * fron t", 1, 0],
    ["abc", 4, 3],
    ["abc", 99, 3],
    ["abc", 0, 0],
    ["", 5, 0],
    // A character outside the basic plane is one character but two editor units.
    ["😀x y", 3, 3],
    ["ää x", 4, 3],
  ])("%j at %d puts the cursor at %d", (text, position, offset) => {
    expect(errorPositionToOffset(text, position)).toBe(offset);
  });
});

describe("resultPatch", () => {
  const result: QueryResult = {
    sessionId: "s",
    queryId: "q",
    executionTime: 5,
    success: true,
    errorMessage: "",
    errorPosition: 0,
    errorCode: 0,
    resultSet: [],
  };
  it.each([
    [
      "success",
      { success: true, data: result },
      { state: "normal", queryResult: result, cancelled: false },
    ],
    [
      "failure with a position",
      { success: false, errorMessage: "near fron", data: { ...result, errorPosition: 15 } },
      { state: "error", errorMessage: "near fron", errorPosition: 15 },
    ],
    [
      "failure without a position",
      { success: false, errorMessage: "interrupted", data: result },
      { state: "error", errorMessage: "interrupted", errorPosition: -1 },
    ],
    [
      "failure without data",
      { success: false, errorMessage: "gone" },
      { state: "error", errorMessage: "gone", errorPosition: -1 },
    ],
  ])("%s", (_, msg, patch) => {
    expect(resultPatch(msg)).toEqual(patch);
  });

  it("measures the time from the start of the run to its result", () => {
    expect(
      resultPatch({ success: true, data: result }, { startedAt: 1000, now: 23_500 }),
    ).toMatchObject({ elapsedMs: 22_500 });
    expect(
      resultPatch({ success: false, errorMessage: "x" }, { startedAt: 1000, now: 1250 }),
    ).toMatchObject({ state: "error", elapsedMs: 250 });
  });

  it("shows the interrupted run of a cancel as cancelled, not as an error", () => {
    expect(
      resultPatch({ success: false, errorMessage: "interrupted" }, { cancelled: true }),
    ).toEqual({ state: "normal", cancelled: true });
    // A run that ended before the cancel reached it shows its result.
    expect(resultPatch({ success: true, data: result }, { cancelled: true })).toMatchObject({
      state: "normal",
      queryResult: result,
      cancelled: false,
    });
  });

  it("keeps the last result when a run fails", () => {
    expect(resultPatch({ success: false, errorMessage: "x" })).not.toHaveProperty("queryResult");
  });
});

describe("session rebinding", () => {
  it("takes the new session and clears every trace of the old result", () => {
    const patch = rebindPatch({
      sessionId: "s2",
      connectionId: "c2",
      sessionName: "Two",
      databaseType: "postgres",
      color: "#f00",
    });
    expect(patch).toEqual({
      connectionId: "c2",
      sessionId: "s2",
      database_type: "postgres",
      color: "#f00",
      state: "normal",
      queryResult: null,
      errorMessage: "",
      errorPosition: -1,
      cancelled: false,
    });
  });
});

describe("isRunning", () => {
  it.each([
    ["loading", true],
    ["executing", true],
    ["normal", false],
    ["error", false],
  ] as const)("%s: %s", (state, running) => {
    expect(isRunning({ state } as AnyDocument)).toBe(running);
  });
});
