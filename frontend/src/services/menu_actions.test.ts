// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MenuId, mainMenu } from "../data/main_menu";
import type { MenuItemContent } from "../entities/menu";
import { emptyCommandState } from "../entities/command";
import { initialPaneLayout } from "../entities/pane";
import { useCommandStore } from "../store/command_store";
import { useLayoutStore } from "../store/layout_store";
import { FakeConnector, installApi } from "../test/fake_connector";
import { hasCommand } from "./commands";
import { runMenuAction } from "./menu_actions";
import { usePickerStore } from "../store/picker_store";
import { finishPicker } from "./pickers";
import { registerStartCommands } from "./start_commands";

function leaves(items: readonly MenuItemContent[]): MenuItemContent[] {
  return items.flatMap((i) => (i.children ? leaves(i.children) : i.caption === "-" ? [] : [i]));
}

describe("main menu commands", () => {
  let remove: () => void;
  let connector: FakeConnector;
  beforeEach(async () => {
    useCommandStore.setState(emptyCommandState, true);
    useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
    connector = new FakeConnector();
    await installApi(connector);
    remove = registerStartCommands();
  });
  afterEach(() => {
    remove();
    vi.restoreAllMocks();
  });

  // Select all works now; a page without a host window cannot quit it, so "quit" is not
  // registered there (and the menu bar leaves Exit out).
  it("names a registered command in every entry but the window's quit in a browser", () => {
    const missing = leaves(mainMenu).filter((i) => !i.command || !hasCommand(i.command));
    expect(missing.map((i) => i.command)).toEqual(["quit"]);
  });

  it("asks for a file with the picker on Open a file and opens that file", async () => {
    const prompt = vi.spyOn(window, "prompt");
    runMenuAction(MenuId.OpenFile);
    const request = usePickerStore.getState().request;
    expect(request).toMatchObject({ kind: "file", initialPath: "", save: false });
    finishPicker(request!.id, "/tmp/notes.txt");
    // The file's information and its text are asked for together.
    const sentFor = (type: string) => connector.sent.find((m) => m.type === type);
    await vi.waitFor(() => expect(sentFor("CSOpenStaticFileMsg")).toBeDefined());
    expect(prompt).not.toHaveBeenCalled();
    expect(usePickerStore.getState().request).toBeNull();
    expect(sentFor("CSGetStaticFileInfoMsg")).toMatchObject({ filePath: "/tmp/notes.txt" });
    expect(sentFor("CSOpenStaticFileMsg")).toMatchObject({ filePath: "/tmp/notes.txt" });
    expect(useLayoutStore.getState().documents.map((d) => d.caption)).toEqual(["/tmp/notes.txt"]);
  });

  it("removes what it registered", () => {
    remove();
    expect(useCommandStore.getState().entries).toEqual([]);
    remove = registerStartCommands();
  });
});
