// @vitest-environment jsdom
import { completionStatus, currentCompletions } from "@codemirror/autocomplete";
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import "../../test/render";
import { SqlEditor } from "./SqlEditor";
import type { CompletionAnswer } from "./SqlEditor";

// The SQL editor's completion answers Ctrl+Space in the same task, without a timer.

const noop = () => {};
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= noRects;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  vi.useRealTimers();
});

function mount(text: string, complete: () => CompletionAnswer): EditorView {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() =>
    root.render(
      <SqlEditor
        initialText={text}
        initialSelection={{ anchor: text.length, head: text.length }}
        dark={false}
        showLineNumbers={false}
        vimMode={false}
        complete={complete}
        onChange={noop}
        onRun={noop}
      />,
    ),
  );
  cleanup = () => {
    act(() => root.unmount());
    container.remove();
  };
  return EditorView.findFromDOM(container.querySelector<HTMLElement>(".cm-editor")!)!;
}

const options = [
  { label: "t00001", type: "table" as const },
  { label: "t00002", type: "table" as const },
];

describe("completion on Ctrl+Space", () => {
  it.each([
    { answer: "at once", complete: () => ({ from: 14, options }) },
    { answer: "by a promise", complete: () => Promise.resolve({ from: 14, options }) },
  ])(
    "shows the candidates of a source answering $answer without waiting for a timer",
    async (c) => {
      vi.useFakeTimers();
      const view = mount("select * from ", c.complete);
      view.focus();
      // Focus places the caret in a microtask of its own.
      await act(async () => {
        await Promise.resolve();
      });
      act(() => {
        view.contentDOM.dispatchEvent(
          new KeyboardEvent("keydown", { key: " ", code: "Space", ctrlKey: true, bubbles: true }),
        );
      });
      // Only the promise callbacks run: no timer is advanced.
      await act(async () => {
        for (let i = 0; i < 5; i++) await Promise.resolve();
      });
      expect(completionStatus(view.state)).toBe("active");
      expect(currentCompletions(view.state).map((o) => o.label)).toEqual(["t00001", "t00002"]);
      expect(document.querySelectorAll(".cm-tooltip-autocomplete li")).toHaveLength(2);
    },
  );
});
