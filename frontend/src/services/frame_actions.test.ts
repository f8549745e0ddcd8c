import { describe, expect, it } from "vitest";
import { mainMenu } from "../data/main_menu";
import type { MenuItemContent } from "../entities/menu";
import { menuWithHotkeys, menuWithoutMissing } from "./frame_actions";

function find(items: MenuItemContent[], id: number): MenuItemContent | undefined {
  for (const i of items) {
    if (i.id === id) return i;
    const inner = i.children ? find(i.children, id) : undefined;
    if (inner) return inner;
  }
  return undefined;
}

describe("the main menu description", () => {
  const bindings = [
    { command: "open-settings", key: "F2" },
    { command: "toggle-sidebar", key: "cmdOrCtrl+b" },
    { command: "activate-next-tab", key: ["Ctrl+tab", "ctrl+pagedown"] },
  ];
  const menu = menuWithHotkeys(bindings, false);

  it.each([
    [43, "F2"],
    [499, "cmdOrCtrl+b"],
    [45, "Ctrl+tab"],
    [46, undefined],
    [53, undefined],
  ])("entry %d is labelled %j", (id, hotkey) => {
    expect(find(menu, id)?.hotkey).toBe(hotkey);
  });

  it("keeps ids, captions, separators and the Mode submenu for the native menu", () => {
    expect(menu.map((m) => m.caption)).toEqual(["Connection", "Edit", "Query", "View", "Help"]);
    expect(find(menu, 42)?.children?.map((c) => [c.id, c.caption])).toEqual([
      [421, "Light"],
      [422, "Dark"],
    ]);
    const edit = find(menu, 2)!.children!.map((c) => c.caption);
    expect(edit).toEqual(["Undo", "Redo", "-", "-", "Select all"]);
    // The description without bindings is the same menu without labels.
    expect(JSON.parse(JSON.stringify(menuWithHotkeys([], false)))).toEqual(mainMenu);
  });
});

describe("window entries in a plain browser", () => {
  it("leaves out Exit (and the separator before it) when the window cannot quit", () => {
    const connection = (items: MenuItemContent[]) =>
      (items[0]!.children ?? []).map((c) => c.caption);
    expect(connection(menuWithoutMissing(mainMenu, () => false))).toEqual([
      "Create new connection ...",
      "Open a file ...",
    ]);
    expect(connection(menuWithoutMissing(mainMenu, () => true))).toContain("Exit");
  });
});
