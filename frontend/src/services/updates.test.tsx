// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { Api } from "../api/api";
import { DialogHost } from "../components/DialogHost";
import { DialogId, useUiStore } from "../store/ui_store";
import { useUpdateStore } from "../store/update_store";
import { render } from "../test/render";
import { setApi } from "./api_instance";
import { onWorkspaceAction, showUpdateInfo, updateFinishedText } from "./updates";

function action(actionName: string, data: Record<string, unknown> | null) {
  return {
    messageType: "SCWorkspaceAction",
    sourceMessageId: "",
    success: true,
    action: { actionName, data },
  };
}

describe("updates", () => {
  let view: ReturnType<typeof render> | undefined;
  afterEach(() => {
    view?.unmount();
    view = undefined;
    useUpdateStore.setState({ release: null });
    useUiStore.setState({ notifications: [], activeDialog: DialogId.None });
  });

  it("shows the announced release and sends CSSelfUpdate from the dialog", () => {
    const posted: string[] = [];
    setApi({ post: (type: string) => posted.push(type) } as unknown as Api);
    useUiStore.setState({ workspaceInfo: { versionInfo: { version: "0.1.0" } } as never });
    onWorkspaceAction(
      action("UpdateAvailable", {
        download_url: "u",
        release: { version: "0.2.0", os: "linux" },
        size: 1536,
      }),
    );
    expect(useUpdateStore.getState().release).toEqual({
      version: "0.2.0",
      os: "linux",
      size: 1536,
    });
    view = render(<DialogHost />);
    act(() => showUpdateInfo());
    const text = view.container.textContent ?? "";
    expect(text).toContain("There is a new version of Talu is available.");
    expect(text).toContain("Your version is: 0.1.0");
    expect(text).toContain("Version available: 0.2.0");
    expect(text).toContain("Size: 1.50 KB");
    const update = [...view.container.querySelectorAll("button")].find(
      (b) => b.textContent === "Update",
    );
    act(() => update!.click());
    expect(posted).toEqual(["CSSelfUpdate"]);
    expect(useUpdateStore.getState().release).toBeNull();
    expect(useUiStore.getState().activeDialog).toBe(DialogId.None);
  });

  it("tells of a finished and of a failed update", () => {
    onWorkspaceAction(action("UpdateAvailable", { release: { version: "2" } }));
    expect(useUpdateStore.getState().release?.size).toBe(0);
    onWorkspaceAction(action("SelfUpdateFinished", {}));
    onWorkspaceAction(action("SelfUpdateFailed", { errorMessage: "the signature does not match" }));
    onWorkspaceAction(action("SomethingElse", {}));
    const notes = useUiStore.getState().notifications.map((n) => [n.notificationType, n.content]);
    expect(notes).toEqual([
      ["info", updateFinishedText],
      ["error", "The update failed: the signature does not match"],
    ]);
  });
});
