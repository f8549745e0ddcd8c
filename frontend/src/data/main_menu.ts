import type { MenuItemContent } from "../entities/menu";

// The main menu: ids are what a click reports back, from the client's bar or the native menu;
// every entry names the command it runs.

export const MenuId = {
  Connection: 1,
  NewConnection: 11,
  OpenFile: 12,
  Exit: 14,
  Edit: 2,
  Undo: 21,
  Redo: 22,
  SelectAll: 26,
  Query: 3,
  NewQuery: 31,
  View: 4,
  Mode: 42,
  ModeLight: 421,
  ModeDark: 422,
  ToggleSidebar: 499,
  Settings: 43,
  SplitVertically: 48,
  SplitHorizontally: 49,
  MergeAllPanes: 423,
  PreviousTab: 46,
  NextTab: 45,
  CloseTab: 47,
  Help: 5,
  HelpIndex: 51,
  Welcome: 52,
  Changelog: 53,
  Feedback: 54,
  About: 55,
} as const;

const sep = (id: number): MenuItemContent => ({ id, caption: "-" });

export const mainMenu: MenuItemContent[] = [
  {
    id: MenuId.Connection,
    caption: "Connection",
    children: [
      { id: MenuId.NewConnection, caption: "Create new connection ...", command: "new-connection" },
      { id: MenuId.OpenFile, caption: "Open a file ...", command: "open-file" },
      sep(999),
      { id: MenuId.Exit, caption: "Exit", command: "quit" },
    ],
  },
  {
    id: MenuId.Edit,
    caption: "Edit",
    children: [
      { id: MenuId.Undo, caption: "Undo", command: "undo" },
      { id: MenuId.Redo, caption: "Redo", command: "redo" },
      sep(998),
      sep(997),
      { id: MenuId.SelectAll, caption: "Select all", command: "select-all" },
    ],
  },
  {
    id: MenuId.Query,
    caption: "Query",
    children: [{ id: MenuId.NewQuery, caption: "New query", command: "new-query-without-session" }],
  },
  {
    id: MenuId.View,
    caption: "View",
    children: [
      {
        id: MenuId.Mode,
        caption: "Mode",
        children: [
          { id: MenuId.ModeLight, caption: "Light", command: "set-theme-light" },
          { id: MenuId.ModeDark, caption: "Dark", command: "set-theme-dark" },
        ],
      },
      { id: MenuId.ToggleSidebar, caption: "Toggle sidebar", command: "toggle-sidebar" },
      sep(999),
      { id: MenuId.Settings, caption: "Settings", command: "open-settings" },
      sep(998),
      {
        id: MenuId.SplitVertically,
        caption: "Split vertically",
        command: "split-active-pane-vertically",
      },
      {
        id: MenuId.SplitHorizontally,
        caption: "Split horizontally",
        command: "split-active-pane-horizontally",
      },
      {
        id: MenuId.MergeAllPanes,
        caption: "Merge all neighbor panes",
        command: "merge-all-panes",
      },
      sep(997),
      { id: MenuId.PreviousTab, caption: "Previous tab", command: "activate-prev-tab" },
      { id: MenuId.NextTab, caption: "Next tab", command: "activate-next-tab" },
      sep(996),
      { id: MenuId.CloseTab, caption: "Close tab", command: "close-active-tab" },
    ],
  },
  {
    id: MenuId.Help,
    caption: "Help",
    children: [
      { id: MenuId.HelpIndex, caption: "Index", command: "show-help-index" },
      { id: MenuId.Welcome, caption: "Show welcome screen", command: "show-welcome" },
      { id: MenuId.Changelog, caption: "Changelog", command: "show-changelog" },
      { id: MenuId.Feedback, caption: "Send feedback", command: "show-feedback" },
      sep(999),
      { id: MenuId.About, caption: "About", command: "show-about-dialog" },
    ],
  },
];

/** The entry with this id, at any depth. */
export function findMenuItem(
  id: number,
  items: readonly MenuItemContent[] = mainMenu,
): MenuItemContent | undefined {
  for (const item of items) {
    if (item.id === id) return item;
    const inner = item.children ? findMenuItem(id, item.children) : undefined;
    if (inner) return inner;
  }
  return undefined;
}
