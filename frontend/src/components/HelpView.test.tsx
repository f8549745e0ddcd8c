// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { compilePage, stalePages } from "../../scripts/compile_help.mjs";
import { helpLinkTarget } from "../services/help";
import { log } from "../utils/log";
import { render } from "../test/render";
import { HelpView, parseHelpTree } from "./HelpView";
import type { HelpDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";

// The help viewer renders the compiled Markdown tree node by node, never HTML from the tree.

function show(contents: string) {
  const doc: HelpDocument = {
    id: "h",
    type: DocumentType.Help,
    caption: "index.chf",
    persisted: false,
    state: "normal",
    filePath: "help://help/compiled/index.chf",
    contents,
  };
  return render(<HelpView doc={doc} />);
}

const tree = (...children: unknown[]) => JSON.stringify({ type: "root", children });
const text = (value: string) => ({ type: "text", value });

let view: ReturnType<typeof render> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
});

describe("the help renderer", () => {
  it.each([
    [
      "a level-2 heading, emphasis and a <br /> node",
      tree(
        { type: "heading", depth: 2, children: [text("Title")] },
        { type: "paragraph", children: [text("a "), { type: "emphasis", children: [text("b")] }] },
        { type: "html", value: "<br />" },
      ),
      "<h2>Title</h2><p>a <em>b</em></p><br>",
    ],
    [
      "a heading whose first child is not text, and one without children",
      tree(
        { type: "heading", depth: 1, children: [{ type: "strong", children: [text("x")] }] },
        { type: "heading", depth: 3 },
      ),
      "",
    ],
    [
      "lists are bulleted, tables have no header row",
      tree(
        { type: "list", ordered: true, children: [{ type: "listItem", children: [text("one")] }] },
        {
          type: "table",
          children: [
            { type: "tableRow", children: [{ type: "tableCell", children: [text("c")] }] },
          ],
        },
      ),
      '<ul><li>one</li></ul><table class="help__table"><tbody><tr><td>c</td></tr></tbody></table>',
    ],
    [
      "code, inline code, a break and a rule",
      tree(
        { type: "paragraph", children: [{ type: "inlineCode", value: "<b>" }, { type: "break" }] },
        { type: "code", value: "select 1" },
        { type: "thematicBreak" },
      ),
      '<p><code>&lt;b&gt;</code><br></p><pre class="help__code"><code>select 1</code></pre><hr>',
    ],
    [
      "HTML in the tree is never rendered",
      tree({ type: "html", value: "<img src=x onerror=alert(1)>" }, text("<i>t</i>")),
      "&lt;i&gt;t&lt;/i&gt;",
    ],
  ])("%s", (_, contents, html) => {
    view = show(contents);
    expect(view.container.querySelector("article")!.innerHTML).toBe(html);
  });

  it("logs what it does not know", () => {
    const warn = vi.spyOn(log, "warn");
    view = show(tree({ type: "footnoteReference" }, { type: "html", value: "<hr>" }));
    expect(warn).toHaveBeenCalledWith("Unknown nodeType: footnoteReference");
    expect(warn).toHaveBeenCalledWith("Unknown html value: <hr>");
  });

  it.each(["", "   ", "not json", "[1]", "null"])("shows nothing for %j", (contents) => {
    expect(parseHelpTree(contents)).toBeNull();
  });

  it.each([
    ["help://help/compiled/export.chf", { kind: "help", path: "help://help/compiled/export.chf" }],
    ["https://example.com/x", { kind: "web", url: "https://example.com/x" }],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
  ])("the link %s goes to %j", (url, target) => {
    expect(helpLinkTarget(url)).toEqual(target);
  });
});

describe("the help pages", () => {
  it("are compiled from their sources", () => {
    expect(stalePages()).toEqual([]);
  });

  it("compile to trees without source positions", () => {
    const out = JSON.parse(compilePage("## Hi *there*")) as Record<string, unknown>;
    expect(out).toEqual({
      type: "root",
      children: [
        {
          type: "heading",
          depth: 2,
          children: [
            { type: "text", value: "Hi " },
            { type: "emphasis", children: [{ type: "text", value: "there" }] },
          ],
        },
      ],
    });
  });
});
