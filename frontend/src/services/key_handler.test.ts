// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useCommandStore } from "../store/command_store";
import { useUiStore } from "../store/ui_store";
import { emptyCommandState } from "./command_registry";
import { registerCommand } from "./commands";
import { installKeyHandler } from "./key_handler";

describe("key handling", () => {
  const toggle = vi.fn();
  let remove: () => void;
  beforeEach(() => {
    useCommandStore.setState(emptyCommandState, true);
    registerCommand({
      id: "toggle-sidebar",
      name: "Toggle Sidebar",
      action: toggle,
      showInPalette: true,
    });
    useUiStore.setState({
      keyBindings: [{ command: "toggle-sidebar", key: "cmdOrCtrl+b" }],
      commandPaletteVisible: false,
      activeDialog: 7,
    });
    remove = installKeyHandler();
  });
  afterEach(() => {
    remove();
    toggle.mockClear();
  });

  function press(init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent {
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(e);
    return e;
  }

  it("runs the bound command, cancels the key and keeps it from the focused element", () => {
    const input = document.createElement("input");
    document.body.appendChild(input);
    const seen = vi.fn();
    input.addEventListener("keydown", seen);
    const e = press({ key: "b", ctrlKey: true }, input);
    expect(toggle).toHaveBeenCalledTimes(1);
    expect(e.defaultPrevented).toBe(true);
    expect(seen).not.toHaveBeenCalled();
  });

  it("lets unbound keys through", () => {
    const e = press({ key: "b" });
    expect(toggle).not.toHaveBeenCalled();
    expect(e.defaultPrevented).toBe(false);
  });

  it.each([
    [{ key: "p", code: "KeyP", ctrlKey: true }, true],
    [{ key: "π", code: "KeyP", metaKey: true }, true],
    [{ key: "p", code: "KeyP" }, false],
  ])("%j toggles the palette: %s", (init, toggles) => {
    press(init);
    expect(useUiStore.getState().commandPaletteVisible).toBe(toggles);
    // Opening the palette closes the active dialog.
    expect(useUiStore.getState().activeDialog).toBe(toggles ? 0 : 7);
  });
});
