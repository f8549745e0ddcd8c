import { useEffect, useMemo, useRef, useState } from "react";
import type { TreeNode } from "../../designerui";
import { Button, FolderIcon, TextInput, TreeView } from "../../designerui";
import { finishPicker, listFolder } from "../../services/pickers";
import { showAlert } from "../../services/ui_actions";
import type { FolderPickerRequest } from "../../store/picker_store";

// The folder picker: a tree of the back end's folders from "/", each folder's sub-folders asked
// for when it is opened (double-click or Enter), and an editable path box that "Pick" returns.
// A start path opens the tree down to that folder and selects it.

export const loadingText = "Loading...";

/** A folder's sub-folders: not asked for yet, being asked for, or known. */
type Children = undefined | "loading" | string[];

interface FolderNode extends TreeNode {
  path: string;
}

function childPath(parent: string, name: string): string {
  return parent === "/" ? "/" + name : parent + "/" + name;
}

/**
 * The folders from the root down to `path`, the root first: "/a/b/" → ["/", "/a", "/a/b"]. Only
 * the root for a path that is empty or not absolute.
 */
export function folderChain(path: string): string[] {
  const chain = ["/"];
  const p = path.trim();
  if (!p.startsWith("/")) return chain;
  for (const name of p.split("/")) {
    if (name === "" || name === ".") continue;
    if (name === "..") {
      if (chain.length > 1) chain.pop();
      continue;
    }
    chain.push(childPath(chain[chain.length - 1]!, name));
  }
  return chain;
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function FolderPickerDialog({ request }: { request: FolderPickerRequest }) {
  const [children, setChildren] = useState<Record<string, Children>>({ "/": "loading" });
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [path, setPath] = useState(request.initialPath);
  // The folder whose path the box last took from the tree: the tree reports its selection again
  // whenever its rows are rebuilt, and the start folder is selected for the path already shown,
  // so only a newly chosen folder replaces what the user may have typed.
  const pathFromTree = useRef<string | null>(null);
  const typed = useRef(false);

  const fetchChildren = (folder: string) =>
    listFolder(folder, { includeHidden: false, onlyFolders: true }).then(
      (list) => setChildren((c) => ({ ...c, [folder]: list.map((f) => f.name) })),
      (err: unknown) => {
        setChildren((c) => ({ ...c, [folder]: undefined }));
        showAlert("Error", err instanceof Error ? err.message : String(err));
      },
    );

  const load = (folder: string) => {
    setChildren((c) => ({ ...c, [folder]: "loading" }));
    setExpanded((e) => new Set(e).add(folder));
    void fetchChildren(folder);
  };

  // Once per picker request: the root's folders and those of every folder on the way to the start
  // path, asked for together. The tree opens as far down as the folders exist and selects the
  // start folder when it exists; a folder on the way that cannot be listed ends the way quietly.
  useEffect(() => {
    let live = true;
    const chain = folderChain(request.initialPath);
    const lists = chain
      .slice(0, Math.max(1, chain.length - 1))
      .map((folder) => listFolder(folder, { includeHidden: false, onlyFolders: true }));
    void Promise.allSettled(lists).then((settled) => {
      if (!live) return;
      const found: Record<string, string[]> = {};
      const open: string[] = [];
      let select: string | null = null;
      for (let i = 0; i < settled.length; i++) {
        const listed = settled[i]!;
        if (listed.status === "rejected") {
          if (i === 0) {
            const err: unknown = listed.reason;
            showAlert("Error", err instanceof Error ? err.message : String(err));
          }
          break;
        }
        const folder = chain[i]!;
        found[folder] = listed.value.map((f) => f.name);
        if (i > 0) open.push(folder);
        const next = chain[i + 1];
        if (next === undefined || !found[folder].includes(baseName(next))) break;
        if (i + 1 === chain.length - 1) select = next;
      }
      setChildren((c) => ({ ...c, "/": undefined, ...found }));
      setExpanded((e) => new Set([...e, ...open]));
      if (select) {
        pathFromTree.current = select;
        setSelectedId(select);
        if (!typed.current) setPath(select);
      }
    });
    return () => {
      live = false;
    };
  }, [request.id, request.initialPath]);

  const nodes = useMemo(() => {
    const build = (folder: string): FolderNode[] => {
      const c = children[folder];
      if (!Array.isArray(c)) return [];
      return c.map((name) => {
        const p = childPath(folder, name);
        const mine = children[p];
        const node: FolderNode = { id: p, label: name, path: p };
        if (mine === "loading") {
          const placeholder: FolderNode = { id: p + "\u0000loading", label: loadingText, path: "" };
          node.children = [placeholder];
        } else if (Array.isArray(mine)) node.children = build(p);
        return node;
      });
    };
    return build("/");
  }, [children]);

  const end = (result: string | null) => finishPicker(request.id, result);

  return (
    <div className="dui-dialog-overlay picker-overlay">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={request.title}
        className="dui-dialog folder-picker"
        style={{ width: 500, height: 400 }}
      >
        <header className="dui-dialog__header">{request.title}</header>
        <div className="folder-picker__tree">
          {children["/"] === "loading" ? (
            <div className="folder-picker__loading">{loadingText}</div>
          ) : null}
          <TreeView<FolderNode>
            nodes={nodes}
            label="Folders"
            expanded={expanded}
            onExpandedChange={setExpanded}
            selectedId={selectedId}
            iconFor={(n) => (n.path ? <FolderIcon size={14} /> : null)}
            onActivate={(n) => {
              if (n.path && children[n.path] === undefined) load(n.path);
            }}
            onSelectedChange={(n) => {
              if (!n?.path || n.id === pathFromTree.current) return;
              pathFromTree.current = n.id;
              setPath(n.path);
            }}
          />
        </div>
        <footer className="dui-dialog__footer folder-picker__footer">
          <TextInput
            aria-label="Folder path"
            className="folder-picker__path"
            value={path}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => {
              typed.current = true;
              setPath(e.target.value);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                end(path.trim() || null);
              }
            }}
          />
          <Button variant="primary" onClick={() => end(path.trim() || null)}>
            Pick
          </Button>
          <Button onClick={() => end(null)}>Close</Button>
        </footer>
      </div>
    </div>
  );
}
