import { describe, expect, it } from "vitest";
import { lastConnectionText } from "./WelcomeView";

describe("the last connection time of a welcome card", () => {
  it.each([
    [0, "Never"],
    [undefined, "Never"],
    [new Date(2025, 2, 9, 7, 5, 3).getTime() / 1000, "2025-09-03 07:05"],
    [new Date(2024, 11, 31, 23, 59, 59).getTime() / 1000, "2024-31-12 23:59"],
  ])("reads %s as %j", (seconds, expected) => {
    expect(lastConnectionText(seconds)).toBe(expected);
  });
});
