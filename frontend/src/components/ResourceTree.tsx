import type { MouseEvent as ReactMouseEvent, ReactNode } from "react";
import { useEffect, useMemo, useState } from "react";
import {
  DatabaseIcon,
  FolderIcon,
  HashIcon,
  KeyIcon,
  ListIcon,
  QueryIcon,
  SortedSetIcon,
  StringIcon,
  TableIcon,
  TextInput,
  TreeView,
  ViewIcon,
} from "../designerui";
import { activateNode, nodeMenu } from "../services/connection_actions";
import { loadTableDetails } from "../services/table_details";
import { openContextMenu } from "../services/ui_actions";
import { useConnectionStore } from "../store/connection_store";
import type { ResourceNode } from "../store/resource_tree";
import { buildResourceTree } from "../store/resource_tree";
import { useSettingsStore } from "../store/settings_store";
import { detailsKey, useTableDetails } from "../store/table_details";
import { useTreeExpansion } from "../store/tree_expansion";
import { extraBool } from "../store/user_config";

// The resource tree of the sidebar: groups, connections and their sessions' tables, views and
// keys, with the table filter below it.

const keyIcons: Record<string, ReactNode> = {
  hash: <HashIcon size={14} />,
  sortedset: <SortedSetIcon size={14} />,
  string: <StringIcon size={14} />,
  list: <ListIcon size={14} />,
};

function iconFor(node: ResourceNode): ReactNode {
  switch (node.kind) {
    case "group":
      return <FolderIcon size={14} />;
    case "connection":
    case "pendingSession":
    case "session":
      return <DatabaseIcon size={14} />;
    case "tables":
    case "table":
      return <TableIcon size={14} />;
    case "views":
    case "view":
      return <ViewIcon size={14} />;
    case "keyGroup":
      return <FolderIcon size={14} />;
    case "key":
      return keyIcons[node.keyType ?? ""] ?? keyIcons.hash;
    case "column":
      return node.primaryKey ? <KeyIcon size={12} /> : <span className="resource-tree__dot" />;
    case "indexes":
    case "index":
      return <ListIcon size={12} />;
    case "detailHint":
      return null;
  }
  return <QueryIcon size={14} />;
}

/** The open table and view branches among the visible nodes. */
function openLazyNodes(nodes: ResourceNode[], expanded: ReadonlySet<string>): ResourceNode[] {
  const out: ResourceNode[] = [];
  const walk = (list: ResourceNode[]) => {
    for (const n of list) {
      if (!expanded.has(n.id)) continue;
      if (n.lazy) out.push(n);
      else if (n.children) walk(n.children);
    }
  };
  walk(nodes);
  return out;
}

function showMenu(node: ResourceNode | null, e: ReactMouseEvent): void {
  e.preventDefault();
  e.stopPropagation();
  openContextMenu({
    ownerId: "resource-tree",
    itemId: node?.id ?? "",
    x: e.clientX,
    y: e.clientY,
    entries: nodeMenu(node),
  });
}

export function ResourceTree() {
  const connections = useConnectionStore((s) => s.connections);
  const groups = useConnectionStore((s) => s.resourceGroups);
  const sessions = useConnectionStore((s) => s.sessions);
  const serverInfo = useConnectionStore((s) => s.serverInfo);
  const keyTypes = useConnectionStore((s) => s.keyTypes);
  const showLines = useSettingsStore((s) => extraBool(s.userConfig, "showResourceTreeLines"));
  const expanded = useTreeExpansion((s) => s.expanded);
  const details = useTableDetails((s) => s.details);
  const [filter, setFilter] = useState("");

  const nodes = useMemo(
    () =>
      buildResourceTree({ connections, groups, sessions, serverInfo, keyTypes, filter, details }),
    [connections, groups, sessions, serverInfo, keyTypes, filter, details],
  );

  // An open table or view branch reads its columns and indexes when they are not known.
  useEffect(() => {
    for (const node of openLazyNodes(nodes, expanded)) {
      if (node.sessionId && node.name && !details[detailsKey(node.sessionId, node.name)])
        void loadTableDetails(node.sessionId, node.name);
    }
  }, [nodes, expanded, details]);

  return (
    <div className="resource-tree">
      <div className="resource-tree__nodes" onContextMenu={(e) => showMenu(null, e)}>
        {nodes.length === 0 ? <p className="sidebar__empty">No connections</p> : null}
        <TreeView
          nodes={nodes}
          label="Resources"
          showLines={showLines}
          iconFor={iconFor}
          expanded={expanded}
          onExpandedChange={(next) => useTreeExpansion.setState({ expanded: next })}
          onActivate={activateNode}
          onSelectedChange={(node) =>
            useTreeExpansion.setState({ selectedSessionId: node?.sessionId ?? "" })
          }
          onContextMenu={(node, e) => showMenu(node, e)}
        />
      </div>
      <TextInput
        className="resource-tree__filter"
        placeholder="Filter (Ctrl+F)"
        aria-label="Filter tables"
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
    </div>
  );
}
