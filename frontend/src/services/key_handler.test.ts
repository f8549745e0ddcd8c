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

describe("keys in editable elements", () => {
  const ran: string[] = [];
  let remove: () => void;
  const bindings = [
    ["split-active-pane-vertically", "Ctrl+v"],
    ["split-active-pane-horizontally", "Ctrl+h"],
    ["undo", "cmdOrCtrl+z"],
    ["redo", "shift+cmdOrCtrl+z"],
    ["copy-thing", "Ctrl+c"],
    ["cut-thing", "Ctrl+x"],
    ["select-all", "Ctrl+a"],
    ["redo-y", "Ctrl+y"],
    ["close-active-tab", "Ctrl+w"],
    ["quit", "Ctrl+q"],
    ["activate-next-tab", "Ctrl+tab"],
    ["open-settings", "F2"],
    ["show-help-index", "F1"],
  ] as const;
  beforeEach(() => {
    useCommandStore.setState(emptyCommandState, true);
    for (const [id] of bindings) {
      registerCommand({ id, name: id, action: () => ran.push(id), showInPalette: false });
    }
    useUiStore.setState({
      keyBindings: bindings.map(([command, key]) => ({ command, key })),
      commandPaletteVisible: false,
    });
    remove = installKeyHandler();
  });
  afterEach(() => {
    remove();
    ran.length = 0;
    document.body.innerHTML = "";
  });

  function target(kind: string): Element {
    let el: HTMLElement;
    switch (kind) {
      case "input":
        el = document.createElement("input");
        break;
      case "textarea":
        el = document.createElement("textarea");
        break;
      case "code editor": {
        const content = document.createElement("div");
        content.className = "cm-content";
        content.contentEditable = "true";
        el = document.createElement("div");
        el.className = "cm-editor";
        el.appendChild(content);
        document.body.appendChild(el);
        return content;
      }
      case "checkbox":
        el = Object.assign(document.createElement("input"), { type: "checkbox" });
        break;
      default:
        el = document.createElement("div");
    }
    document.body.appendChild(el);
    return el;
  }

  const element = "element";
  const binding = "binding";
  const editable = ["input", "textarea", "code editor"];
  const other = ["page", "checkbox"];
  const cases: [string, KeyboardEventInit, string, string][] = [];
  const keys: [KeyboardEventInit, string, string][] = [
    [{ key: "v", ctrlKey: true }, "split-active-pane-vertically", element],
    [{ key: "h", ctrlKey: true }, "split-active-pane-horizontally", element],
    [{ key: "z", ctrlKey: true }, "undo", element],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, "redo", element],
    [{ key: "z", metaKey: true }, "undo", element],
    [{ key: "c", ctrlKey: true }, "copy-thing", element],
    [{ key: "x", ctrlKey: true }, "cut-thing", element],
    [{ key: "a", ctrlKey: true }, "select-all", element],
    [{ key: "y", ctrlKey: true }, "redo-y", element],
    [{ key: "w", ctrlKey: true }, "close-active-tab", binding],
    [{ key: "q", ctrlKey: true }, "quit", binding],
    [{ key: "Tab", ctrlKey: true }, "activate-next-tab", binding],
    [{ key: "F2" }, "open-settings", binding],
    [{ key: "F1" }, "show-help-index", binding],
  ];
  for (const kind of [...editable, ...other]) {
    for (const [init, command, owner] of keys) {
      cases.push([kind, init, command, editable.includes(kind) ? owner : binding]);
    }
  }

  it.each(cases)("%s × %j (%s) goes to the %s", (kind, init, command, owner) => {
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    target(kind).dispatchEvent(e);
    expect(ran).toEqual(owner === binding ? [command] : []);
    expect(e.defaultPrevented).toBe(owner === binding);
  });

  it("opens the palette with Ctrl+P from a text box", () => {
    const e = new KeyboardEvent("keydown", {
      bubbles: true,
      cancelable: true,
      key: "p",
      code: "KeyP",
      ctrlKey: true,
    });
    target("input").dispatchEvent(e);
    expect(useUiStore.getState().commandPaletteVisible).toBe(true);
  });
});
