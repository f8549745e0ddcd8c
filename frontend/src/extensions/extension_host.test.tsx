// @vitest-environment jsdom
import { act } from "react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ExtensionView } from "../components/ExtensionView";
import type { ExtensionViewDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { useCommandStore } from "../store/command_store";
import { useLayoutStore } from "../store/layout_store";
import { FakeConnector, installApi } from "../test/fake_connector";
import { render } from "../test/render";
import { installExtensionHost, runExtensionCommand, startExtensionHost } from "./extension_host";

// The client's extension host against a fake back end: starting enabled extensions, answering
// requests, registered commands that a reload takes back, views, their events and closing.

const connector = new FakeConnector();
let uninstall: () => void;

beforeAll(async () => {
  await installApi(connector);
  uninstall = installExtensionHost();
});
afterAll(() => uninstall());

function push(type: string, data: Record<string, unknown>) {
  act(() => connector.push({ messageType: "SCExtensionMessage", extensionId: "x", type, data }));
}

/** The messages sent to the extension, parsed. */
function toExtension(): Record<string, unknown>[] {
  return connector.sent
    .filter((m) => m.type === "CSExtensionMessage")
    .map((m) => JSON.parse(String(m.data)) as Record<string, unknown>);
}

async function startWith(list: unknown[]) {
  startExtensionHost();
  await act(async () => {
    connector.reply({ messageType: "SCGetExtensionListResult", extensions: list as never });
    await Promise.resolve();
  });
}

const ext = (id: string, enabled: boolean) => ({
  id,
  name: id,
  description: "",
  author: "",
  version: "1",
  enabled,
  api_version: "1",
  configuration: { k: "v" },
});

describe("the client's extension host", () => {
  it("runs enabled extensions, answers, and keeps one copy of a command across a reload", async () => {
    await startWith([ext("x", true), ext("off", false)]);
    expect(connector.sent.filter((m) => m.type === "CSRunExtensionScriptMsg")).toEqual([
      expect.objectContaining({ extensionId: "x" }),
    ]);

    push("getConfiguration", { messageId: "m1" });
    expect(toExtension().at(-1)).toEqual({
      type: "responseMessage",
      sourceMessageId: "m1",
      data: { configuration: { k: "v" } },
    });

    push("registerCommand", { id: "cmd", commandName: "Do it", data: { a: 1 } });
    const palette = () => useCommandStore.getState().palette.filter((c) => c.name === "Do it");
    expect(palette()).toEqual([
      {
        id: "cmd",
        name: "Do it",
        commandType: "ExtensionCommand",
        commandData: { a: "1", extensionId: "x" },
      },
    ]);
    runExtensionCommand(palette()[0]!);
    expect(toExtension().at(-1)).toEqual({ type: "command", commandId: "cmd" });

    // A reload takes the command back; the restarted script registers it again.
    await startWith([ext("x", true)]);
    expect(palette()).toEqual([]);
    push("registerCommand", { id: "cmd", commandName: "Do it", data: {} });
    expect(palette()).toHaveLength(1);
  });

  it("shows a view's tree, sends its events and tells the script when it closes", () => {
    push("createDocumentView", { id: "v1", caption: "My view" });
    const doc = () =>
      useLayoutStore
        .getState()
        .documents.find((d): d is ExtensionViewDocument => d.type === DocumentType.ExtensionView)!;
    expect(doc().caption).toBe("My view");
    push("setViewContents", {
      viewId: "v1",
      viewContents: {
        type: "div",
        children: [
          { type: "span", props: { text: "Hello" } },
          { type: "button", props: { id: "b", text: "Press" } },
          { type: "input", props: { id: "i", value: "old" } },
          { type: "unknown", props: { text: "hidden" } },
        ],
      },
    });
    const view = render(<ExtensionView doc={doc()} />);
    expect(view.container.textContent).toBe("HelloPress");
    act(() => view.container.querySelector("button")!.click());
    expect(toExtension().at(-1)).toEqual({ type: "onBtnClick", id: "b", viewId: "v1" });
    expect(view.container.querySelector("input")!.value).toBe("old");
    view.unmount();

    act(() => useLayoutStore.setState({ documents: [] }));
    expect(toExtension().at(-1)).toEqual({ type: "viewClosed", viewId: "v1" });
  });
});
