import { useState } from "react";
import type {
  DocumentViewProps,
  ExtensionViewDocument,
  ExtensionViewNode,
} from "../entities/document";
import { sendViewEvent } from "../extensions/extension_host";

// The view of an extension document: the tree of simple controls its script sent last. Buttons
// and value changes go back to the script, which may answer with a new tree.

type Emit = (event: Record<string, unknown>) => void;

function str(v: unknown): string {
  return typeof v === "string" ? v : v === undefined || v === null ? "" : String(v);
}

/** A text, text-area or colour control that keeps what the user typed until the script sends a
 * new value. */
function ValueControl({ node, emit }: { node: ExtensionViewNode; emit: Emit }) {
  const props = node.props ?? {};
  const given = str(props.value);
  const [value, setValue] = useState(given);
  const [shown, setShown] = useState(given);
  // A new value from the script replaces what was typed.
  if (shown !== given) {
    setShown(given);
    setValue(given);
  }
  const change = (next: string) => {
    setValue(next);
    emit({ type: "onInputChange", id: str(props.id), value: next });
  };
  if (node.type === "textarea")
    return (
      <textarea
        className="extension-textarea"
        rows={10}
        value={value}
        onChange={(e) => change(e.target.value)}
      />
    );
  return (
    <input
      className={node.type === "colorPicker" ? "extension-color" : "extension-input"}
      type={node.type === "colorPicker" ? "color" : "text"}
      value={value}
      onChange={(e) => change(e.target.value)}
    />
  );
}

function Node({ node, emit }: { node: ExtensionViewNode | null | undefined; emit: Emit }) {
  if (!node || typeof node !== "object") return null;
  const props = node.props ?? {};
  const children = Array.isArray(node.children) ? node.children : [];
  switch (node.type) {
    case "div":
      return (
        <div className="extension-div">
          {children.map((c, i) => (
            <Node key={i} node={c} emit={emit} />
          ))}
        </div>
      );
    case "span":
      return <span className="extension-span">{str(props.text)}</span>;
    case "br":
      return <br />;
    case "button":
      return (
        <button
          type="button"
          className="extension-button"
          onClick={() => emit({ type: "onBtnClick", id: str(props.id) })}
        >
          {str(props.text)}
        </button>
      );
    case "input":
    case "textarea":
    case "colorPicker":
      return <ValueControl node={node} emit={emit} />;
    case "iframe":
      return (
        <iframe
          className="extension-iframe"
          title={str(props.id) || "extension"}
          src={str(props.src)}
          height={str(props.height) || undefined}
          width={str(props.width) || undefined}
        />
      );
    default:
      return null;
  }
}

export function ExtensionView({ doc }: DocumentViewProps<ExtensionViewDocument>) {
  const emit: Emit = (event) => sendViewEvent(doc, event);
  return (
    <div className="extension-view">
      <Node node={doc.viewContents} emit={emit} />
    </div>
  );
}
