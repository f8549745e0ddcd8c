import type {
  KeyboardEvent as ReactKeyboardEvent,
  MouseEvent as ReactMouseEvent,
  ReactNode,
} from "react";
import { useMemo, useState } from "react";
import { ChevronDownIcon, ChevronRightIcon } from "./icons";

// A tree with keyboard operation: Up and Down move, Right expands or enters, Left collapses or
// goes to the parent, Enter activates.

export interface TreeNode {
  id: string;
  label: string;
  icon?: ReactNode;
  children?: TreeNode[];
}

export interface TreeViewProps {
  nodes: TreeNode[];
  label: string;
  onActivate?: (node: TreeNode) => void;
  onContextMenu?: (node: TreeNode, e: ReactMouseEvent) => void;
  showLines?: boolean;
}

interface Row {
  node: TreeNode;
  depth: number;
  parentId: string | null;
}

function visibleRows(
  nodes: TreeNode[],
  expanded: Set<string>,
  depth = 0,
  parentId: string | null = null,
): Row[] {
  return nodes.flatMap((node) => [
    { node, depth, parentId },
    ...(node.children && expanded.has(node.id)
      ? visibleRows(node.children, expanded, depth + 1, node.id)
      : []),
  ]);
}

export function TreeView({ nodes, label, onActivate, onContextMenu, showLines }: TreeViewProps) {
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<string | null>(null);
  const rows = useMemo(() => visibleRows(nodes, expanded), [nodes, expanded]);

  const toggle = (id: string, open?: boolean) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      if (open ?? !next.has(id)) next.add(id);
      else next.delete(id);
      return next;
    });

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
      role="tree"
      aria-label={label}
      tabIndex={0}
      className={`dui-tree${showLines ? " dui-tree--lines" : ""}`}
      onKeyDown={onKeyDown}
    >
      {rows.map(({ node, depth }) => {
        const hasChildren = !!node.children?.length;
        const open = expanded.has(node.id);
        return (
          <div
            key={node.id}
            role="treeitem"
            aria-level={depth + 1}
            aria-expanded={hasChildren ? open : undefined}
            aria-selected={selected === node.id}
            className={`dui-tree__row${selected === node.id ? " is-selected" : ""}`}
            style={{ paddingLeft: 6 + depth * 14 }}
            onClick={() => {
              setSelected(node.id);
              if (hasChildren) toggle(node.id);
            }}
            onDoubleClick={() => onActivate?.(node)}
            onContextMenu={(e) => {
              setSelected(node.id);
              onContextMenu?.(node, e);
            }}
          >
            <span className="dui-tree__twisty">
              {hasChildren ? (
                open ? (
                  <ChevronDownIcon size={12} />
                ) : (
                  <ChevronRightIcon size={12} />
                )
              ) : null}
            </span>
            {node.icon ? <span className="dui-tree__icon">{node.icon}</span> : null}
            <span className="dui-tree__label">{node.label}</span>
          </div>
        );
      })}
    </div>
  );
}
