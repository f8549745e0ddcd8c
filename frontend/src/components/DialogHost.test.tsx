// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { showAbout, showAlert } from "../services/ui_actions";
import { DialogId, useUiStore } from "../store/ui_store";
import { act } from "react";
import { key, render } from "../test/render";
import { DialogHost } from "./DialogHost";
import { NotificationsHost } from "./NotificationsHost";
import { notify } from "../services/ui_actions";

describe("dialogs", () => {
  let view: ReturnType<typeof render>;
  afterEach(() => view.unmount());

  it("shows the alert's caption and message and closes on Escape", () => {
    view = render(<DialogHost />);
    act(() => showAlert("Error", "Disconnected from database"));
    expect(view.container.querySelector('[role="dialog"]')?.getAttribute("aria-label")).toBe(
      "Error",
    );
    expect(view.container.textContent).toContain("Disconnected from database");
    key(window, "Escape");
    expect(useUiStore.getState().activeDialog).toBe(DialogId.None);
    expect(view.container.querySelector('[role="dialog"]')).toBeNull();
  });

  it("keeps one dialog at a time: the About dialog replaces an alert", () => {
    view = render(<DialogHost />);
    act(() => showAlert("Error", "x"));
    act(() => showAbout());
    expect(view.container.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(view.container.textContent).toContain("Version: ");
    act(() => useUiStore.setState({ activeDialog: DialogId.None }));
  });
});

describe("notifications", () => {
  let view: ReturnType<typeof render>;
  afterEach(() => view.unmount());

  it("shows five of six and the sixth once one is closed", () => {
    useUiStore.setState({ notifications: [] });
    view = render(<NotificationsHost />);
    act(() => {
      for (let i = 1; i <= 6; i++) notify(`note ${i}`);
    });
    const texts = () =>
      [...view.container.querySelectorAll(".dui-notification__content")].map((e) => e.textContent);
    expect(texts()).toEqual(["note 1", "note 2", "note 3", "note 4", "note 5"]);
    act(() => view.container.querySelector<HTMLButtonElement>("button[aria-label=Close]")!.click());
    expect(texts()).toEqual(["note 2", "note 3", "note 4", "note 5", "note 6"]);
  });
});
