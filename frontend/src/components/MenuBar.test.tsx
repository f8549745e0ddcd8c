// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useCommandStore } from "../store/command_store";
import { useUiStore } from "../store/ui_store";
import { click, key, render } from "../test/render";
import { MenuBar } from "./MenuBar";

const runMenuAction = vi.hoisted(() => vi.fn());
vi.mock("../services/menu_actions", () => ({ runMenuAction }));

describe("menu bar", () => {
  let view: ReturnType<typeof render>;
  beforeEach(() => {
    useUiStore.setState({ keyBindings: [{ command: "open-settings", key: "F2" }] });
    const command = (id: string) => ({ id, name: id, action: () => {}, showInPalette: false });
    useCommandStore.setState({
      entries: [command("open-settings"), command("set-theme-dark")],
      palette: [],
    });
    view = render(<MenuBar />);
  });
  afterEach(() => {
    view.unmount();
    runMenuAction.mockClear();
  });

  const top = (name: string) =>
    [...view.container.querySelectorAll<HTMLButtonElement>(".menubar__button")].find(
      (b) => b.textContent === name,
    )!;
  const openMenu = () =>
    view.container.querySelector('[aria-expanded="true"]')?.textContent ?? null;
  const entry = (caption: string) =>
    [...view.container.querySelectorAll(".dui-menu__item")].find(
      (e) => e.querySelector(".dui-menu__caption")?.textContent === caption,
    );

  it("opens a menu on click and closes it on a second click", () => {
    click(top("View"));
    expect(openMenu()).toBe("View");
    click(top("View"));
    expect(openMenu()).toBeNull();
  });

  it("opens the hovered menu while one is open, not before", () => {
    act(() => top("Edit").dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    expect(openMenu()).toBeNull();
    click(top("Help"));
    act(() => top("Edit").dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    expect(openMenu()).toBe("Edit");
  });

  it("moves between top entries with Left and Right, wrapping, and closes on Escape", () => {
    click(top("Help"));
    key(view.container.querySelector('[role="menu"]')!, "ArrowRight");
    expect(openMenu()).toBe("Connection");
    key(view.container.querySelector('[role="menu"]')!, "ArrowLeft");
    expect(openMenu()).toBe("Help");
    key(view.container.querySelector('[role="menu"]')!, "Escape");
    expect(openMenu()).toBeNull();
  });

  it("shows hotkey labels and runs an entry's action by its id", () => {
    click(top("View"));
    expect(entry("Settings")?.querySelector(".dui-menu__hotkey")?.textContent).toBe("F2");
    click(entry("Settings")!);
    expect(runMenuAction).toHaveBeenCalledWith(43);
    expect(openMenu()).toBeNull();
  });

  it("opens a submenu and runs its entries", () => {
    click(top("View"));
    click(entry("Mode")!);
    click(entry("Dark")!);
    expect(runMenuAction).toHaveBeenCalledWith(422);
  });
});

describe("menu bar enablement", () => {
  it("disables an entry whose command is not registered or cannot run now", () => {
    useCommandStore.setState({
      entries: [{ id: "close-active-tab", name: "", action: () => {}, showInPalette: false }],
      palette: [],
    });
    useCommandStore.setState((s) => ({
      entries: s.entries.map((e) => ({ ...e, enabledWhen: "documentOpen" as const })),
    }));
    const view = render(<MenuBar />);
    const button = [...view.container.querySelectorAll<HTMLButtonElement>(".menubar__button")];
    click(button.find((b) => b.textContent === "View")!);
    const disabled = (caption: string) =>
      [...view.container.querySelectorAll(".dui-menu__item")]
        .find((e) => e.querySelector(".dui-menu__caption")?.textContent === caption)
        ?.getAttribute("aria-disabled");
    expect(disabled("Close tab")).toBe("true");
    expect(disabled("Settings")).toBe("true");
    view.unmount();
  });
});
