// @vitest-environment jsdom
import { EditorView } from "@codemirror/view";
import type { ReactElement } from "react";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import "../../test/render";
import { SqlEditor } from "../query/SqlEditor";
import type { EditorHandleBase } from "./editor_setup";
import { TextEditor } from "./TextEditor";

// Both editors follow the settings as they change and offer the same handle functions, through
// the one module they share.

interface Look {
  dark: boolean;
  showLineNumbers: boolean;
  vimMode: boolean;
  readOnly: boolean;
}

const noop = () => {};
// The editors measure text ranges, which the test document does not lay out.
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= noRects;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const editors: {
  name: string;
  readOnly: boolean;
  make: (look: Look, ref: (h: EditorHandleBase | null) => void) => ReactElement;
}[] = [
  {
    name: "text editor",
    readOnly: true,
    make: (look, ref) => (
      <TextEditor
        ref={ref}
        initialText={"one\ntwo"}
        savedText={"one\ntwo"}
        mode="text"
        {...look}
        onModified={noop}
        onTextSettled={noop}
        onSave={noop}
      />
    ),
  },
  {
    name: "SQL editor",
    readOnly: false,
    make: (look, ref) => (
      <SqlEditor
        ref={ref}
        initialText={"one\ntwo"}
        {...look}
        complete={() => null}
        onChange={noop}
        onRun={noop}
      />
    ),
  },
];

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

function mount(make: (look: Look) => ReactElement, look: Look) {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() => root.render(make(look)));
  cleanup = () => {
    act(() => root.unmount());
    container.remove();
  };
  const view = () => EditorView.findFromDOM(container.querySelector<HTMLElement>(".cm-editor")!)!;
  return {
    container,
    view,
    set: (next: Partial<Look>) => {
      look = { ...look, ...next };
      act(() => root.render(make(look)));
    },
  };
}

const start: Look = { dark: false, showLineNumbers: true, vimMode: false, readOnly: false };

describe.each(editors)("$name", ({ make, readOnly }) => {
  it("follows the theme, line numbers, Vim layout and read-only settings", async () => {
    const ed = mount((look) => make(look, noop), start);
    const lineNumbers = () => ed.container.querySelector(".cm-lineNumbers") !== null;
    const dark = () => ed.view().state.facet(EditorView.darkTheme);
    const vim = () => ed.container.querySelector(".cm-vimMode") !== null;

    expect([lineNumbers(), dark(), vim()]).toEqual([true, false, false]);
    ed.set({ showLineNumbers: false, dark: true });
    expect([lineNumbers(), dark()]).toEqual([false, true]);
    ed.set({ vimMode: true });
    // The Vim layout is loaded on demand.
    for (let i = 0; i < 100 && !vim(); i++) {
      await act(() => new Promise((r) => setTimeout(r, 10)));
    }
    expect(vim()).toBe(true);
    ed.set({ vimMode: false, showLineNumbers: true, dark: false });
    expect([lineNumbers(), dark(), vim()]).toEqual([true, false, false]);
    if (readOnly) {
      ed.set({ readOnly: true });
      expect(ed.view().state.readOnly).toBe(true);
      ed.set({ readOnly: false });
      expect(ed.view().state.readOnly).toBe(false);
    }
  });

  it("reads and replaces the text and the selection through its handle", () => {
    let handle: EditorHandleBase | null = null;
    const ed = mount(
      (look) =>
        make(look, (h) => {
          handle = h;
        }),
      start,
    );
    const h = handle!;
    act(() => ed.view().dispatch({ selection: { anchor: 0, head: 3 } }));
    expect(h.getSelectedText()).toBe("one");
    act(() => h.replaceSelection("ONE"));
    expect(h.getText()).toBe("ONE\ntwo");
    act(() => h.undo());
    expect(h.getText()).toBe("one\ntwo");
    act(() => h.redo());
    expect(h.getText()).toBe("ONE\ntwo");
    // The cursor stays where it was, as far as the new text reaches.
    act(() => h.setText("x"));
    expect([h.getText(), ed.view().state.selection.main.head]).toEqual(["x", 1]);
    if (readOnly) {
      ed.set({ readOnly: true });
      act(() => h.replaceSelection("typed"));
      expect(h.getText()).toBe("x");
    }
  });
});
