import { describe, expect, it } from "vitest";
import { filterPalette, moveSelection, paletteMatches } from "./palette_match";

describe("palette matching", () => {
  it.each([
    ["stg", "Settings", true],
    ["SETT", "Settings", true],
    ["settings", "Settings", true],
    ["settingz", "Settings", false],
    ["gt", "Settings", false],
    ["tsgnitse", "Settings", false],
    ["settingsx", "Settings", false],
    ["x", "Quit", true],
    ["X", "Open help", true],
    ["tt", "Toggle Theme", true],
  ])("%j against %j is %s", (filter, name, expected) => {
    expect(paletteMatches(filter, name)).toBe(expected);
  });

  const names = (list: { name: string }[]) => list.map((c) => c.name);

  it("shows nothing before anything is typed and at most ten matches in list order", () => {
    const commands = Array.from({ length: 14 }, (_, i) => ({ name: `Command ${i}` }));
    expect(filterPalette(commands, "")).toEqual([]);
    expect(names(filterPalette(commands, "x"))).toEqual(names(commands.slice(0, 10)));
    expect(names(filterPalette(commands, "cmd 1"))).toEqual([
      "Command 1",
      "Command 10",
      "Command 11",
      "Command 12",
      "Command 13",
    ]);
  });

  it("does not list a command whose name has the same length but other letters", () => {
    const commands = [{ name: "Settings" }, { name: "Setting2" }, { name: "Open Settings" }];
    expect(names(filterPalette(commands, "settings"))).toEqual(["Settings", "Open Settings"]);
  });
});

describe("palette selection", () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [-1, 1, 3, 0],
    [0, 1, 0, -1],
  ])("from %d by %d among %d goes to %d", (index, delta, count, expected) => {
    expect(moveSelection(index, delta, count)).toBe(expected);
  });
});
