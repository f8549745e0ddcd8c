// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TextFileView } from "../components/TextFileView";
import type { TextFileDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import { useLayoutStore } from "../store/layout_store";
import { usePickerStore } from "../store/picker_store";
import { DialogId, useUiStore } from "../store/ui_store";
import { FakeConnector, installApi } from "../test/fake_connector";
import { render } from "../test/render";
import { getActiveEditor } from "./active_editor";
import { closeActiveDocument, openNewTextDocument, openTextFile } from "./documents";
import { finishPicker } from "./pickers";
import { lossySaveQuestion, saveTextDocument } from "./text_files";

// Text documents against a stand-in back end: opening, the "*" of a modified text, saving.

// The code editor measures text ranges, which the test document does not lay out.
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= noRects;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

let connector: FakeConnector;
const files: Record<string, { text: string; binary?: boolean }> = {};

const docs = () => useLayoutStore.getState().documents as TextFileDocument[];
const only = () => docs()[0]!;

/** Answers the page's file messages from `files`; other messages succeed. */
function serveFiles(): void {
  const answered = new Set<unknown>();
  const answer = () => {
    for (const m of connector.sent) {
      if (answered.has(m.messageId)) continue;
      answered.add(m.messageId);
      const path = String(m.filePath ?? "");
      const f = files[path];
      const reply = (msg: Record<string, unknown>) =>
        connector.receive(JSON.stringify({ success: true, sourceMessageId: m.messageId, ...msg }));
      if (m.type === "CSGetStaticFileInfoMsg") {
        if (!f || path.includes("://")) {
          reply({ messageType: "SCStaticFileInfo", success: false, errorMessage: "no such file" });
        } else {
          reply({
            messageType: "SCStaticFileInfo",
            fileInfo: { name: path, size: f.text.length, type: "file", isBinary: !!f.binary },
          });
        }
      } else if (m.type === "CSOpenStaticFileMsg") {
        if (f) reply({ messageType: "SCOpenStaticFileResult", fileContents: f.text });
        else
          reply({
            messageType: "SCOpenStaticFileResult",
            success: false,
            errorMessage: "open " + path + ": no such file",
          });
      } else if (m.type === "CSSaveStaticFileMsg") {
        files[path] = { text: String(m.fileContents) };
        reply({ messageType: "BaseServerMessage" });
      } else {
        reply({ messageType: "BaseServerMessage" });
      }
    }
  };
  const send = connector.send.bind(connector);
  connector.send = (text: string) => {
    send(text);
    queueMicrotask(answer);
  };
}

beforeEach(async () => {
  connector = new FakeConnector();
  await installApi(connector);
  serveFiles();
  for (const k of Object.keys(files)) delete files[k];
  files["/w/notes.txt"] = { text: "one\ntwo\n" };
  files["/w/image.png"] = { text: "\uFFFDPNG", binary: true };
  files["/w/latin1.txt"] = { text: "caf\uFFFD" };
  files["app://version"] = { text: "version=1\n" };
  useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
  usePickerStore.setState({ request: null });
  useUiStore.setState({ activeDialog: DialogId.None, dialogOptions: {} });
});
afterEach(() => vi.restoreAllMocks());

describe("opening text files", () => {
  it("reads the file, and activates the open document when the same file opens again", async () => {
    await openTextFile("/w/notes.txt");
    openNewTextDocument("Untitled.txt");
    await openTextFile("/w/notes.txt");
    expect(docs().map((d) => d.caption)).toEqual(["/w/notes.txt", "Untitled.txt"]);
    expect(useLayoutStore.getState().layout.activeDocumentId).toBe(only().id);
    expect(only()).toMatchObject({ state: "normal", fileContents: "one\ntwo\n", readOnly: false });
  });

  it.each([
    ["app://version", { state: "normal", fileContents: "version=1\n" }],
    ["/w/missing.txt", { state: "error", errorMessage: "open /w/missing.txt: no such file" }],
    ["/w/image.png", { state: "normal", readOnly: true }],
    ["/w/latin1.txt", { state: "normal", readOnly: false, lossy: true }],
  ])("%s opens as %j", async (path, expected) => {
    await openTextFile(path);
    expect(only()).toMatchObject(expected);
  });
});

describe("the text editor", () => {
  let view: ReturnType<typeof render> | null = null;
  afterEach(() => {
    view?.unmount();
    view = null;
  });

  /** The first document's view, following the store as the page's document view does. */
  function Live() {
    const doc = useLayoutStore((s) => s.documents[0]) as TextFileDocument | undefined;
    return doc ? <TextFileView doc={doc} /> : null;
  }

  async function show(): Promise<void> {
    view = render(<Live />);
    // The editor's code is loaded on first use.
    await vi.waitFor(() => expect(view!.container.querySelector(".cm-content")).not.toBeNull(), {
      timeout: 15000,
    });
  }

  it("shows Loading file... and the Error box", async () => {
    view = render(
      <TextFileView
        doc={{ ...({} as TextFileDocument), type: DocumentType.TextFile, state: "loading" }}
      />,
    );
    expect(view.container.textContent).toBe("Loading file...");
    view.unmount();
    view = render(
      <TextFileView
        doc={{
          ...({} as TextFileDocument),
          type: DocumentType.TextFile,
          state: "error",
          errorMessage: "open /x: no such file",
        }}
      />,
    );
    expect(view.container.querySelector("[role=alert]")?.textContent).toBe(
      "Erroropen /x: no such file",
    );
  });

  it("puts * before the path while the text differs, and takes it away when typed back", async () => {
    await openTextFile("/w/notes.txt");
    await show();
    const editor = () => getActiveEditor()!;
    const wait = { timeout: 15000 };
    await vi.waitFor(() => expect(getActiveEditor()).not.toBeNull(), wait);
    act(() => editor().setText("one\ntwo\nthree\n"));
    expect(only().caption).toBe("*/w/notes.txt");
    // Same length, other text.
    act(() => editor().setText("one\ntwo!"));
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(only().caption).toBe("*/w/notes.txt");
    act(() => editor().setText("one\ntwo\n"));
    await vi.waitFor(() => expect(only().caption).toBe("/w/notes.txt"), wait);
    expect(only().modified).toBe(false);
    // The editor's code loads on first use: on a busy machine that takes longer than a test's
    // usual allowance, as the waits above allow for.
  }, 45000);
});

describe("saving", () => {
  it("writes the text; the caption loses its * and the saved text is the new one", async () => {
    await openTextFile("/w/notes.txt");
    expect(await saveTextDocument(only().id, "new text")).toBe(true);
    expect(files["/w/notes.txt"]!.text).toBe("new text");
    expect(only()).toMatchObject({ caption: "/w/notes.txt", savedContents: "new text" });
  });

  it.each(["Untitled.txt", "app://version"])(
    "asks for a path with the file picker for %s, and writes nothing on Cancel",
    async (path) => {
      if (path.includes("://")) await openTextFile(path);
      else openNewTextDocument(path);
      const saving = saveTextDocument(only().id, "text");
      const request = usePickerStore.getState().request;
      expect(request).toMatchObject({ kind: "file", save: true });
      finishPicker(request!.id, null);
      expect(await saving).toBe(false);
      expect(connector.sent.some((m) => m.type === "CSSaveStaticFileMsg")).toBe(false);
    },
  );

  it("saves a never-saved document at the chosen path, which becomes its path", async () => {
    openNewTextDocument("untitled.sql", "select 1");
    const saving = saveTextDocument(only().id, "select 2");
    finishPicker(usePickerStore.getState().request!.id, "/w/q.sql");
    expect(await saving).toBe(true);
    expect(files["/w/q.sql"]!.text).toBe("select 2");
    expect(only()).toMatchObject({ filePath: "/w/q.sql", caption: "/w/q.sql", untitled: false });
  });

  it("does not save a binary file, and asks before saving replacement characters", async () => {
    await openTextFile("/w/image.png");
    expect(await saveTextDocument(only().id, "x")).toBe(false);
    expect(useUiStore.getState().dialogOptions.CAPTION).toBe("Error");
    useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
    await openTextFile("/w/latin1.txt");
    const confirm = vi
      .spyOn(window, "confirm")
      .mockReturnValueOnce(false)
      .mockReturnValueOnce(true);
    expect(await saveTextDocument(only().id, "caf\uFFFD!")).toBe(false);
    expect(confirm).toHaveBeenCalledWith(lossySaveQuestion);
    expect(files["/w/latin1.txt"]!.text).toBe("caf\uFFFD");
    expect(await saveTextDocument(only().id, "caf\uFFFD!")).toBe(true);
  });

  it("asks before closing a modified document", async () => {
    await openTextFile("/w/notes.txt");
    useLayoutStore.setState({
      documents: docs().map((d) => ({ ...d, modified: true, caption: "*/w/notes.txt" })),
    });
    const confirm = vi
      .spyOn(window, "confirm")
      .mockReturnValueOnce(false)
      .mockReturnValueOnce(true);
    closeActiveDocument();
    expect(docs()).toHaveLength(1);
    expect(confirm).toHaveBeenCalledWith(
      '"/w/notes.txt" has changes that are not saved. Close it and discard them?',
    );
    closeActiveDocument();
    expect(docs()).toHaveLength(0);
  });
});
