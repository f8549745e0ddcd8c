import type { ReactNode } from "react";
import { useMemo } from "react";
import type { DocumentViewProps, HelpDocument } from "../entities/document";
import { openHelpLink } from "../services/help";
import { log } from "../utils/log";

// The help viewer: the compiled Markdown tree (mdast JSON) rendered node by node. Nothing from
// the tree is ever inserted as HTML: an "html" node is a line break or nothing.

export interface MdNode {
  type: string;
  children?: MdNode[];
  value?: string;
  depth?: number;
  url?: string;
  alt?: string | null;
  title?: string | null;
}

/** The root node of a tree text; null for an empty or unreadable text. */
export function parseHelpTree(contents: string): MdNode | null {
  if (!contents.trim()) return null;
  try {
    const tree = JSON.parse(contents) as unknown;
    return typeof tree === "object" && tree !== null && !Array.isArray(tree)
      ? (tree as MdNode)
      : null;
  } catch (err) {
    log.warn("help file is not a syntax tree", err);
    return null;
  }
}

function children(node: MdNode): ReactNode {
  return (node.children ?? []).map((c, i) => renderNode(c, i));
}

const headings = ["h1", "h2", "h3", "h4", "h5", "h6"] as const;

/** One node of the tree as page elements. */
export function renderNode(node: MdNode, key: number): ReactNode {
  switch (node.type) {
    case "heading": {
      const first = node.children?.[0];
      if (first?.type !== "text") return null;
      const depth = Math.min(6, Math.max(1, Math.floor(node.depth ?? 1)));
      const H = headings[depth - 1]!;
      return <H key={key}>{first.value ?? ""}</H>;
    }
    case "paragraph":
      return <p key={key}>{children(node)}</p>;
    case "blockquote":
      return <blockquote key={key}>{children(node)}</blockquote>;
    case "emphasis":
      return <em key={key}>{children(node)}</em>;
    case "strong":
      return <strong key={key}>{children(node)}</strong>;
    case "list":
      return <ul key={key}>{children(node)}</ul>;
    case "listItem":
      return <li key={key}>{children(node)}</li>;
    case "table":
      return (
        <table key={key} className="help__table">
          <tbody>{children(node)}</tbody>
        </table>
      );
    case "tableRow":
      return <tr key={key}>{children(node)}</tr>;
    case "tableCell":
      return <td key={key}>{children(node)}</td>;
    case "text":
      return node.value ?? "";
    case "inlineCode":
      return <code key={key}>{node.value ?? ""}</code>;
    case "code":
      return (
        <pre key={key} className="help__code">
          <code>{node.value ?? ""}</code>
        </pre>
      );
    case "image":
      return <img key={key} src={node.url ?? ""} alt={node.alt ?? ""} className="help__image" />;
    case "link":
      return (
        <a
          key={key}
          href={node.url ?? ""}
          title={node.title ?? undefined}
          onClick={(e) => {
            e.preventDefault();
            openHelpLink(node.url ?? "");
          }}
        >
          {children(node)}
        </a>
      );
    case "thematicBreak":
      return <hr key={key} />;
    case "break":
      return <br key={key} />;
    case "html":
      if (node.value === "<br />") return <br key={key} />;
      log.warn("Unknown html value: " + String(node.value));
      return null;
    default:
      log.warn("Unknown nodeType: " + String(node.type));
      return null;
  }
}

export function HelpView({ doc }: DocumentViewProps<HelpDocument>) {
  const tree = useMemo(() => parseHelpTree(doc.contents), [doc.contents]);
  return (
    <div className="utility-view help" data-help={doc.filePath}>
      <article className="utility-view__inner help__page">{tree ? children(tree) : null}</article>
    </div>
  );
}
