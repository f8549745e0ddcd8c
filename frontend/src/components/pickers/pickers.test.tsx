// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileInfo } from "../../api/messages";
import { pickFile, pickFolder } from "../../services/pickers";
import { usePickerStore } from "../../store/picker_store";
import { DialogId, useUiStore } from "../../store/ui_store";
import { FakeConnector, installApi } from "../../test/fake_connector";
import { click, key, render, typeInto } from "../../test/render";
import { rowHeight, rowWindow, windowRows } from "./FilePickerDialog";
import { folderChain } from "./FolderPickerDialog";
import { PickerHost } from "./PickerHost";

// The pickers against a stand-in back end whose folders are a small table.

const file = (name: string, size = 10, permissions = "-rw-r--r--"): FileInfo => ({
  name,
  fullPath: "",
  type: "file",
  size,
  modification_time: 1700000000,
  permissions,
  isBinary: false,
});
const dir = (name: string): FileInfo => ({ ...file(name, 4096, "drwxr-xr-x"), type: "directory" });

const folders: Record<string, FileInfo[]> = {
  "/": [dir("home"), dir("tmp")],
  "/home/": [dir("ana")],
  "/home/ana/": [file("b.txt", 1536), dir("docs"), file("a.sql", 1000)],
  "/home/ana/docs/": [file("plan.md")],
  "/tmp/": [],
};

let connector: FakeConnector;
let view: ReturnType<typeof render>;
let answered = 0;

/** Answers every message the page has sent since the last call. */
async function serve(): Promise<void> {
  for (;;) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    if (answered >= connector.sent.length) return;
    while (answered < connector.sent.length) {
      const m = connector.sent[answered++]!;
      const reply = (msg: Record<string, unknown>) =>
        act(() =>
          connector.receive(
            JSON.stringify({ success: true, sourceMessageId: m.messageId, ...msg }),
          ),
        );
      if (m.type === "CSGetFilesInFolderMsg") {
        let list = folders[String(m.folder)] ?? [];
        if (m.onlyFolders) list = list.filter((f) => f.type === "directory");
        reply({ messageType: "FolderInfo", data: list });
      } else if (m.type === "CSGetStaticFileInfoMsg") {
        const p = String(m.filePath);
        if (folders[p + "/"]) reply({ messageType: "SCStaticFileInfo", fileInfo: dir(p) });
        else
          reply({ messageType: "SCStaticFileInfo", success: false, errorMessage: "no such file" });
      } else {
        reply({ messageType: "BaseServerMessage" });
      }
    }
  }
}

const q = <T extends Element = HTMLElement>(sel: string) =>
  view.container.querySelector<T>(sel) as T;
const rowNames = () =>
  [...view.container.querySelectorAll(".file-picker__rows [data-name]")].map((r) =>
    r.getAttribute("data-name"),
  );
const button = (name: string) =>
  [...view.container.querySelectorAll("button")].find(
    (b) => b.textContent === name || b.getAttribute("aria-label") === name,
  )!;
const favorite = (label: string) =>
  [...view.container.querySelectorAll(".file-picker__favorites button")].find(
    (b) => b.textContent === label,
  )!;

beforeEach(async () => {
  connector = new FakeConnector();
  answered = 0;
  await installApi(connector);
  usePickerStore.setState({ request: null });
  useUiStore.setState({
    activeDialog: DialogId.None,
    workspaceInfo: {
      gitCommit: "",
      buildDate: "",
      configDirectory: "/cfg",
      logFilePath: "",
      favoriteFolders: ["/tmp"],
      userHomeDirectory: "/home/ana",
      versionInfo: null,
      workspaceId: "",
      operatingSystem: "linux",
    },
  });
  view = render(<PickerHost />);
});
afterEach(() => view.unmount());

describe("file picker", () => {
  it("lists the home folder, picks a file by its row and ends with the joined path", async () => {
    let result: string | null | undefined;
    act(() => {
      void pickFile({}).then((p) => (result = p));
    });
    await serve();
    expect(connector.sent[0]).toMatchObject({ folder: "/home/ana/", includeHidden: true });
    expect(q('[role="dialog"]').getAttribute("aria-label")).toBe("File picker");
    expect(rowNames()).toEqual(["..", "docs", "b.txt", "a.sql"]);
    const row = (n: string) => q(`.file-picker__rows [data-name="${n}"]`);
    expect(row("b.txt").textContent).toContain("1.50 KB");
    expect(row("a.sql").textContent).toContain("1000 bytes");
    expect(row("docs").lastElementChild!.textContent).toBe("-");
    expect(row("b.txt").querySelector("[title]")!.getAttribute("title")).toBe(
      "File. Owner: read, write. Group: read. Others: read.",
    );
    expect(button("Select").disabled).toBe(true);

    click(row("docs"));
    await serve();
    expect(rowNames()).toEqual(["..", "plan.md"]);
    click(row(".."));
    await serve();
    click(row("b.txt"));
    expect(q<HTMLInputElement>(".file-picker__name-box input").value).toBe("b.txt");
    expect(button("Select").disabled).toBe(false);
    click(button("Select"));
    await serve();
    expect(result).toBe("/home/ana/b.txt");
    expect(usePickerStore.getState().request).toBeNull();
  });

  it("starts in the start value's folder with its name; Up and the path parts move", async () => {
    act(() => {
      void pickFile({ initialPath: "/home/ana/docs/plan.md" });
    });
    await serve();
    expect(rowNames()).toEqual(["..", "plan.md"]);
    expect(q<HTMLInputElement>(".file-picker__name-box input").value).toBe("plan.md");
    click(button("Up"));
    await serve();
    expect(rowNames()).toContain("docs");
    const parts = [...view.container.querySelectorAll(".file-picker__part")];
    expect(parts.map((p) => p.textContent)).toEqual(["/", "home", "/ana"]);
    click(parts[0]!);
    await serve();
    expect(rowNames()).toEqual(["home", "tmp"]);
    // "Up" at the root stays there.
    click(button("Up"));
    await serve();
    expect(rowNames()).toEqual(["home", "tmp"]);
  });

  it.each([
    ["/etc/hosts", "/etc/hosts"],
    ["  new.txt ", "/home/ana/new.txt"],
  ])("uses the typed name %j as %s", async (typed, path) => {
    let result: string | null | undefined;
    act(() => {
      void pickFile({}).then((p) => (result = p));
    });
    await serve();
    typeInto(q<HTMLInputElement>(".file-picker__name-box input"), typed);
    key(q(".file-picker__name-box input"), "Enter");
    await serve();
    expect(result).toBe(path);
  });

  it("asks before choosing an existing file to save over, and Cancel ends with no result", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    let result: string | null | undefined;
    act(() => {
      void pickFile({ save: true, initialPath: "/home/ana/a.sql" }).then((p) => (result = p));
    });
    await serve();
    click(button("Select"));
    expect(confirm).toHaveBeenCalledWith('"a.sql" already exists. Replace it?');
    expect(usePickerStore.getState().request).not.toBeNull();
    click(button("Cancel"));
    await serve();
    expect(result).toBeNull();
    confirm.mockRestore();
  });

  it("shows a folder that cannot be listed as an alert and stays", async () => {
    act(() => {
      void pickFile({ initialPath: "/home/ana/" });
    });
    await serve();
    click(favorite("tmp"));
    await serve();
    expect(rowNames()).toEqual([".."]);
    delete folders["/tmp/"];
    click(button("Home"));
    await serve();
    click(favorite("tmp"));
    await serve();
    expect(useUiStore.getState().dialogOptions.MESSAGE).toBe("no such file");
    expect(rowNames()).toContain("docs");
    folders["/tmp/"] = [];
  });

  it("toggles the favourite twice: the list is as it was and each change is saved", async () => {
    act(() => {
      void pickFile({});
    });
    await serve();
    const heart = () => q(".file-picker__heart");
    expect(heart().getAttribute("aria-pressed")).toBe("false");
    click(heart());
    expect(heart().getAttribute("aria-pressed")).toBe("true");
    await new Promise((r) => setTimeout(r, 250));
    await serve();
    click(heart());
    await new Promise((r) => setTimeout(r, 250));
    await serve();
    const posts = connector.sent.filter((m) => m.type === "CSModifyWorkspaceConfigMsg");
    expect(posts.map((m) => m.favoriteFolders)).toEqual([["/tmp", "/home/ana"], ["/tmp"]]);
    expect(useUiStore.getState().workspaceInfo?.favoriteFolders).toEqual(["/tmp"]);
  });

  it("draws only the rows around the scroll position of a long listing", async () => {
    folders["/big/"] = Array.from({ length: 2000 }, (_, i) =>
      file(`f${String(i).padStart(4, "0")}`),
    );
    act(() => {
      void pickFile({ initialPath: "/big/" });
    });
    await serve();
    expect(rowNames()).toContain("f0000");
    expect(rowNames().length).toBeLessThan(100);
    const list = q(".file-picker__rows");
    act(() => {
      list.scrollTop = 1000 * rowHeight;
      list.dispatchEvent(new Event("scroll"));
    });
    expect(rowNames()).toContain("f1000");
    expect(rowNames()).not.toContain("f0000");
    expect(q<HTMLElement>(".file-picker__sizer").style.height).toBe(`${2001 * rowHeight}px`); // ".." too
    delete folders["/big/"];
  });

  it("cancels on Escape", async () => {
    let result: string | null | undefined;
    act(() => {
      void pickFile({}).then((p) => (result = p));
    });
    await serve();
    key(window, "Escape");
    await serve();
    expect(result).toBeNull();
  });
});

describe("folder picker", () => {
  it("opens folders lazily and ends with the path box", async () => {
    let result: string | null | undefined;
    act(() => {
      void pickFolder({}).then((p) => (result = p));
    });
    await serve();
    expect(connector.sent[0]).toMatchObject({
      folder: "/",
      includeHidden: false,
      onlyFolders: true,
    });
    expect(q('[role="dialog"]').getAttribute("aria-label")).toBe("Select Folder");
    const item = (name: string) => q(`[role="treeitem"][aria-label="${name}"]`);
    act(() => {
      item("home").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
    expect(item("Loading...")).not.toBeNull();
    await serve();
    expect(item("ana")).not.toBeNull();
    click(item("ana"));
    expect(q<HTMLInputElement>(".folder-picker__path").value).toBe("/home/ana");
    click(button("Pick"));
    await serve();
    expect(result).toBe("/home/ana");
  });

  it.each([
    ["Close", "/x"],
    ["Pick", ""],
  ])("%s with the path %j ends with no result", async (which, path) => {
    let result: string | null | undefined;
    act(() => {
      void pickFolder({ initialPath: path }).then((p) => (result = p));
    });
    await serve();
    click(button(which));
    await serve();
    expect(result).toBeNull();
  });

  it.each([
    ["/home/ana", ["home"], "ana"],
    ["/home/ana/docs/", ["home", "ana"], "docs"],
    ["/tmp", [], "tmp"],
    ["/home/nobody/deeper", ["home"], null],
    ["relative/path", [], null],
  ])(
    "opens the tree from the start path %j: open %j, selected %j",
    async (start, open, selected) => {
      act(() => {
        void pickFolder({ initialPath: start });
      });
      await serve();
      const items = [...view.container.querySelectorAll('[role="treeitem"]')];
      const label = (el: Element) => el.getAttribute("aria-label");
      expect(items.filter((el) => el.getAttribute("aria-expanded") === "true").map(label)).toEqual(
        open,
      );
      expect(items.filter((el) => el.getAttribute("aria-selected") === "true").map(label)).toEqual(
        selected ? [selected] : [],
      );
      // The path box keeps the start path, or shows the selected folder's own.
      const box = q<HTMLInputElement>(".folder-picker__path").value;
      expect(box).toBe(selected ? start.replace(/\/$/, "") : start);
      expect(useUiStore.getState().activeDialog).toBe(DialogId.None);
    },
  );
});

describe("folderChain", () => {
  it.each([
    ["", ["/"]],
    ["relative/x", ["/"]],
    ["/", ["/"]],
    ["/a/b/", ["/", "/a", "/a/b"]],
    [" //a//b ", ["/", "/a", "/a/b"]],
    ["/a/./b/../c", ["/", "/a", "/a/c"]],
    ["/..", ["/"]],
  ])("%j → %j", (path, chain) => {
    expect(folderChain(path)).toEqual(chain);
  });
});

describe("rowWindow", () => {
  const view = 400;
  const onScreen = (top: number) => ({
    from: Math.floor(top / rowHeight),
    to: Math.ceil((top + view) / rowHeight),
  });
  it.each([0, 1, 100, 575, 576, 577, 5000, 239600])(
    "covers the rows on screen at scroll position %i",
    (top) => {
      const w = rowWindow(top, view, 10000);
      const seen = onScreen(top);
      expect(w.first).toBeLessThanOrEqual(seen.from);
      expect(w.last).toBeGreaterThanOrEqual(Math.min(10000, seen.to));
      // Rows are keyed by their index modulo windowRows: the drawn ones never share a key.
      for (const height of [view, 1, 23, 24, 25, 530]) {
        const hw = rowWindow(top, height, 10000);
        expect(hw.last - hw.first).toBeLessThanOrEqual(windowRows(height));
      }
    },
  );
  it("stays the same within a block and stops at the last row", () => {
    const block = 24 * rowHeight;
    for (const top of [block, block + 1, block + 300, 2 * block - 1]) {
      expect(rowWindow(top, view, 10000)).toEqual(rowWindow(block, view, 10000));
    }
    expect(rowWindow(2 * block, view, 10000)).not.toEqual(rowWindow(block, view, 10000));
    expect(rowWindow(0, view, 5)).toEqual({ first: 0, last: 5 });
  });
});
