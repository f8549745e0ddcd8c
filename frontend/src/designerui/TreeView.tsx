import type {
  KeyboardEvent as ReactKeyboardEvent,
  MouseEvent as ReactMouseEvent,
  ReactNode,
} from "react";
import { useEffect, useMemo, useRef, useState } from "react";
import { ChevronDownIcon, ChevronRightIcon } from "./icons";

// A tree with keyboard operation: Up and Down move, Right expands or enters, Left collapses or
// goes to the parent, Enter activates.

export interface TreeNode {
  id: string;
  label: string;
  icon?: ReactNode;
  children?: TreeNode[];
  /** Small print after the label. */
  hint?: string;
  /** Opens only by its twisty or the keyboard: a click selects it and a double click acts. */
  lazy?: boolean;
}

/** Shows the whole text of a label as its tooltip while the label is cut. */
function titleWhenCut(e: ReactMouseEvent<HTMLElement>, text: string): void {
  const el = e.currentTarget;
  el.title = el.scrollWidth > el.clientWidth ? text : "";
}

export interface TreeViewProps<T extends TreeNode> {
  nodes: T[];
  label: string;
  onActivate?: (node: T) => void;
  onContextMenu?: (node: T, e: ReactMouseEvent) => void;
  showLines?: boolean;
  /** Draws a node's icon when the node carries none. */
  iconFor?: (node: T) => ReactNode;
  /** Open branches by node id; when given, the owner keeps the state across remounts. */
  expanded?: ReadonlySet<string>;
  onExpandedChange?: (expanded: Set<string>) => void;
  /** Called when the selected node changes. */
  onSelectedChange?: (node: T | null) => void;
  /** Selects this node whenever the owner passes a new id (the user may select others after). */
  selectedId?: string | null;
}

interface Row<T extends TreeNode> {
  node: T;
  depth: number;
  parentId: string | null;
}

function visibleRows<T extends TreeNode>(
  nodes: T[],
  expanded: ReadonlySet<string>,
  depth = 0,
  parentId: string | null = null,
): Row<T>[] {
  return nodes.flatMap((node) => [
    { node, depth, parentId },
    ...(expanded.has(node.id) && node.children
      ? visibleRows(node.children as T[], expanded, depth + 1, node.id)
      : []),
  ]);
}

export function TreeView<T extends TreeNode>({
  nodes,
  label,
  onActivate,
  onContextMenu,
  showLines,
  iconFor,
  expanded: ownerExpanded,
  onExpandedChange,
  onSelectedChange,
  selectedId,
}: TreeViewProps<T>) {
  const [ownExpanded, setOwnExpanded] = useState<ReadonlySet<string>>(new Set());
  const expanded = ownerExpanded ?? ownExpanded;
  const [selected, setSelected] = useState<string | null>(selectedId ?? null);
  const ref = useRef<HTMLDivElement>(null);
  // A new id from the owner selects its node (adjusted while rendering, before the effects run).
  const [ownerSelected, setOwnerSelected] = useState(selectedId);
  if (selectedId !== ownerSelected) {
    setOwnerSelected(selectedId);
    if (selectedId !== undefined) setSelected(selectedId);
  }

  const rows = useMemo(() => visibleRows(nodes, expanded), [nodes, expanded]);
  const selectedNode = rows.find((r) => r.node.id === selected)?.node ?? null;
  // The selected row stays in sight, also when it appears after its branch opens.
  const selectedShown = selectedNode !== null;
  useEffect(() => {
    ref.current?.querySelector(".is-selected")?.scrollIntoView?.({ block: "nearest" });
  }, [selected, selectedShown]);
  useEffect(() => {
    onSelectedChange?.(selectedNode);
    // Reported when the node changes, not when the owner passes a new callback.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedNode]);

  const toggle = (id: string, open?: boolean) => {
    const next = new Set(expanded);
    if (open ?? !next.has(id)) next.add(id);
    else next.delete(id);
    setOwnExpanded(next);
    onExpandedChange?.(next);
  };

  const onKeyDown = (e: ReactKeyboardEvent) => {
    const index = rows.findIndex((r) => r.node.id === selected);
    const row = rows[index];
    switch (e.key) {
      case "ArrowDown":
        setSelected(rows[Math.min(rows.length - 1, index + 1)]?.node.id ?? null);
        break;
      case "ArrowUp":
        setSelected(rows[Math.max(0, index - 1)]?.node.id ?? null);
        break;
      case "ArrowRight":
        if (row?.node.children?.length) {
          if (expanded.has(row.node.id)) setSelected(row.node.children[0]!.id);
          else toggle(row.node.id, true);
        }
        break;
      case "ArrowLeft":
        if (row && expanded.has(row.node.id)) toggle(row.node.id, false);
        else if (row?.parentId) setSelected(row.parentId);
        break;
      case "Enter":
        if (row) onActivate?.(row.node);
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  return (
    <div
      ref={ref}
      role="tree"
      aria-label={label}
      tabIndex={0}
      className={`dui-tree${showLines ? " dui-tree--lines" : ""}`}
      onKeyDown={onKeyDown}
    >
      {rows.map(({ node, depth }) => {
        const hasChildren = !!node.children?.length;
        const open = expanded.has(node.id);
        const icon = node.icon ?? iconFor?.(node);
        return (
          <div
            key={node.id}
            role="treeitem"
            aria-label={node.label}
            aria-level={depth + 1}
            aria-expanded={hasChildren ? open : undefined}
            aria-selected={selected === node.id}
            className={`dui-tree__row${selected === node.id ? " is-selected" : ""}`}
            style={{ paddingLeft: 6 + depth * 14 }}
            onClick={() => {
              setSelected(node.id);
              if (hasChildren && !node.lazy) toggle(node.id);
            }}
            onDoubleClick={() => onActivate?.(node)}
            onContextMenu={(e) => {
              setSelected(node.id);
              onContextMenu?.(node, e);
            }}
          >
            <span
              className="dui-tree__twisty"
              onClick={(e) => {
                if (!hasChildren || !node.lazy) return;
                e.stopPropagation();
                setSelected(node.id);
                toggle(node.id);
              }}
              onDoubleClick={(e) => {
                if (node.lazy) e.stopPropagation();
              }}
            >
              {hasChildren ? (
                open ? (
                  <ChevronDownIcon size={12} />
                ) : (
                  <ChevronRightIcon size={12} />
                )
              ) : null}
            </span>
            {icon ? <span className="dui-tree__icon">{icon}</span> : null}
            <span className="dui-tree__label" onMouseEnter={(e) => titleWhenCut(e, node.label)}>
              {node.label}
            </span>
            {node.hint ? (
              <span className="dui-tree__hint" onMouseEnter={(e) => titleWhenCut(e, node.hint!)}>
                {node.hint}
              </span>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
