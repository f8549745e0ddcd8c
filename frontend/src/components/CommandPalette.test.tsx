// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { registerCommand } from "../services/commands";
import { useCommandStore } from "../store/command_store";
import { emptyCommandState } from "../services/command_registry";
import { useUiStore } from "../store/ui_store";
import { click, key, render, typeInto } from "../test/render";
import { CommandPalette, palettePlaceholder } from "./CommandPalette";

describe("command palette", () => {
  const actions = { a: vi.fn(), b: vi.fn(), c: vi.fn() };
  let view: ReturnType<typeof render>;

  beforeEach(() => {
    useCommandStore.setState(emptyCommandState, true);
    registerCommand({ id: "a", name: "Settings", action: actions.a, showInPalette: true });
    registerCommand({ id: "b", name: "Split active pane", action: actions.b, showInPalette: true });
    registerCommand({ id: "c", name: "Toggle Sidebar", action: actions.c, showInPalette: false });
    useUiStore.setState({ commandPaletteVisible: true });
    view = render(<CommandPalette />);
  });
  afterEach(() => {
    view.unmount();
    vi.clearAllMocks();
  });

  const input = () => view.container.querySelector<HTMLInputElement>("input")!;
  const items = () =>
    [...view.container.querySelectorAll(".palette__item")].map((e) => e.textContent);
  const selected = () => view.container.querySelector(".palette__item.is-selected")?.textContent;

  it("lists nothing until something is typed, then the matches with the first selected", () => {
    expect(input().placeholder).toBe(palettePlaceholder);
    expect(items()).toEqual([]);
    typeInto(input(), "s");
    expect(items()).toEqual(["Settings", "Split active pane"]);
    expect(selected()).toBe("Settings");
  });

  it("moves the selection with the arrow keys, wrapping, and runs it with Enter", () => {
    typeInto(input(), "s");
    key(input(), "ArrowUp");
    expect(selected()).toBe("Split active pane");
    key(input(), "ArrowDown");
    expect(selected()).toBe("Settings");
    key(input(), "ArrowDown");
    key(input(), "Enter");
    expect(actions.b).toHaveBeenCalledTimes(1);
    expect(useUiStore.getState().commandPaletteVisible).toBe(false);
  });

  it("selects the first match again when the selected one stops matching", () => {
    typeInto(input(), "s");
    key(input(), "ArrowDown");
    typeInto(input(), "sett");
    expect(selected()).toBe("Settings");
  });

  it("runs a clicked command and closes on Escape without running anything", () => {
    typeInto(input(), "tings");
    click(view.container.querySelector(".palette__item"));
    expect(actions.a).toHaveBeenCalledTimes(1);
    act(() => useUiStore.setState({ commandPaletteVisible: true }));
    key(view.container.querySelector("input")!, "Escape");
    expect(useUiStore.getState().commandPaletteVisible).toBe(false);
    expect(actions.b).not.toHaveBeenCalled();
  });
});
