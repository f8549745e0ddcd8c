// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionInfo } from "../api/messages";
import { emptyCommandState } from "../entities/command";
import type { ContextMenuEntry } from "../entities/menu";
import { initialPaneLayout } from "../entities/pane";
import { useCommandStore } from "../store/command_store";
import { useConnectionStore } from "../store/connection_store";
import { useLayoutStore } from "../store/layout_store";
import { allPanes } from "../store/pane_tree";
import type { ResourceNode } from "../store/resource_tree";
import { FakeConnector, installApi } from "../test/fake_connector";
import { contextEntryEnabled, contextEntryRegistered, runContextEntry } from "./commands";
import {
  connectionMenu,
  nodeMenu,
  registerResourceCommands,
  sessionMenu,
} from "./connection_actions";
import {
  paneMenu,
  queryEditorMenu,
  registerContextMenuCommands,
  resultCellMenu,
  sidebarResizerMenu,
  splitMenu,
  tabListMenu,
  tabMenu,
  tableApplyMenu,
  tableCellMenu,
  tableHeaderMenu,
  textEditorMenu,
} from "./context_menus";

function leaves(entries: readonly ContextMenuEntry[]): ContextMenuEntry[] {
  return entries.flatMap((e) => ("children" in e ? leaves(e.children) : [e]));
}

const editor = { getSelectedText: () => "sel", replaceSelection: vi.fn() };
const target = { connectionId: "c1", sessionId: "s1", name: "t" };
const node = (kind: ResourceNode["kind"]): ResourceNode => ({
  id: kind,
  kind,
  label: kind,
  connectionId: "c1",
  sessionId: kind === "connection" ? undefined : "s1",
  name: "t",
});
const session = (databaseType: string): SessionInfo => ({
  sessionId: "s1",
  connectionId: "c1",
  sessionName: "db",
  databaseType,
  color: "",
});

describe("context menus", () => {
  let remove: () => void;
  beforeEach(async () => {
    useCommandStore.setState(emptyCommandState, true);
    useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
    await installApi(new FakeConnector());
    const removers = [registerContextMenuCommands(), registerResourceCommands()];
    remove = () => removers.forEach((r) => r());
  });
  afterEach(() => {
    remove();
    useConnectionStore.setState({ sessions: [] });
  });

  it("names a registered command in every entry of every menu", () => {
    const menus: [string, () => ContextMenuEntry[]][] = [
      ["empty pane", () => paneMenu("p")],
      ["split resizer", () => splitMenu("g")],
      ["sidebar resizer", sidebarResizerMenu],
      ["tab", () => tabMenu("p", "d")],
      ["tab list", () => tabListMenu("p", [{ id: "d", caption: "Query 1" }])],
      ["text editor", () => textEditorMenu(editor)],
      ["query editor", () => queryEditorMenu("d", editor)],
      ["table header", () => tableHeaderMenu("d", 0, true)],
      [
        "table cell",
        () => tableCellMenu({ documentId: "d", row: 0, column: 0 }, "v", true, ["00"]),
      ],
      ["table apply", () => tableApplyMenu("d")],
      ["result cell", () => resultCellMenu("v", ["ff"])],
      ["connection card", () => connectionMenu(target)],
      ["redis session", () => sessionMenu("redis", target)],
      ["tree: empty area", () => nodeMenu(null)],
      ["tree: connection", () => nodeMenu(node("connection"))],
      ["tree: session", () => nodeMenu(node("session"))],
      ["tree: tables", () => nodeMenu(node("tables"))],
      ["tree: table", () => nodeMenu(node("table"))],
      ["tree: views", () => nodeMenu(node("views"))],
      ["tree: view", () => nodeMenu(node("view"))],
      [
        "tree: postgres table",
        () => {
          useConnectionStore.setState({ sessions: [session("postgres")] });
          return nodeMenu(node("table"));
        },
      ],
    ];
    for (const [name, menu] of menus) {
      const entries = leaves(menu()).filter((e) => e.caption !== "-");
      expect(entries.length, name).toBeGreaterThan(0);
      for (const e of entries) {
        expect("command" in e && contextEntryRegistered(e), `${name}: ${e.caption}`).toBe(true);
      }
    }
  });

  it("runs the entry's command on the item the menu was opened on", () => {
    const paneId = useLayoutStore.getState().layout.activePaneId;
    runContextEntry(paneMenu(paneId)[0]!);
    const panes = allPanes(useLayoutStore.getState().layout.root);
    expect(panes).toHaveLength(2);
    const group = useLayoutStore.getState().layout.root;
    runContextEntry(splitMenu(group.id)[0]!); // 30/70
    expect(useLayoutStore.getState().layout.root).toMatchObject({ kind: "group", size: 0.3 });
    runContextEntry(paneMenu(panes[1]!.id)[2]!); // Close Pane
    expect(allPanes(useLayoutStore.getState().layout.root)).toHaveLength(1);
  });

  it("greys out and does not run switched-off entries and unregistered commands", () => {
    const [sortAscending] = tableHeaderMenu("d", 0, false);
    expect(contextEntryEnabled(sortAscending!)).toBe(false);
    const [setNull, copyValue] = tableCellMenu(
      { documentId: "d", row: 0, column: 0 },
      "",
      false,
      null,
    );
    expect(contextEntryEnabled(setNull!)).toBe(false);
    expect(contextEntryEnabled(copyValue!)).toBe(true);
    remove();
    remove = () => {};
    expect(useCommandStore.getState().entries).toEqual([]);
    expect(useCommandStore.getState().targeted).toEqual({});
    const paneId = useLayoutStore.getState().layout.activePaneId;
    const split = paneMenu(paneId)[0]!;
    expect(contextEntryEnabled(split)).toBe(false);
    runContextEntry(split);
    expect(allPanes(useLayoutStore.getState().layout.root)).toHaveLength(1);
  });

  it("gives a view its own entries, with its definition only where the database gave it", () => {
    const captions = () => nodeMenu(node("view")).map((e) => e.caption);
    useConnectionStore.setState({ sessions: [session("sqlite")], serverInfo: {} });
    expect(captions()).toEqual(["View Data", "Export Data", "-", "Copy View Name", "Refresh"]);
    const definition = "CREATE VIEW t AS SELECT 1";
    useConnectionStore.setState({
      serverInfo: {
        s1: {
          databases: [
            {
              id: "",
              name: "",
              tables: [],
              views: [{ id: "view:t", name: "t", definition, fields: [] }],
              keyGroups: null,
            },
          ],
          exParams: null,
          success: true,
        },
      },
    });
    expect(captions()).toEqual([
      "View Data",
      "Export Data",
      "Show Definition",
      "-",
      "Copy View Name",
      "Refresh",
    ]);
    runContextEntry(nodeMenu(node("view"))[2]!);
    const docs = useLayoutStore.getState().documents;
    expect(docs).toHaveLength(1);
    expect(docs[0]).toMatchObject({ sessionId: "s1", query: definition });
  });
});
