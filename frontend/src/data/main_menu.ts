import type { MenuItemContent } from "../entities/menu";

// The main menu: ids are what a click reports back, from the client's bar or the native menu.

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
      { id: MenuId.NewConnection, caption: "Create new connection ..." },
      { id: MenuId.OpenFile, caption: "Open a file ..." },
      sep(999),
      { id: MenuId.Exit, caption: "Exit" },
    ],
  },
  {
    id: MenuId.Edit,
    caption: "Edit",
    children: [
      { id: MenuId.Undo, caption: "Undo" },
      { id: MenuId.Redo, caption: "Redo" },
      sep(998),
      sep(997),
      { id: MenuId.SelectAll, caption: "Select all" },
    ],
  },
  { id: MenuId.Query, caption: "Query", children: [{ id: MenuId.NewQuery, caption: "New query" }] },
  {
    id: MenuId.View,
    caption: "View",
    children: [
      {
        id: MenuId.Mode,
        caption: "Mode",
        children: [
          { id: MenuId.ModeLight, caption: "Light" },
          { id: MenuId.ModeDark, caption: "Dark" },
        ],
      },
      { id: MenuId.ToggleSidebar, caption: "Toggle sidebar" },
      sep(999),
      { id: MenuId.Settings, caption: "Settings" },
      sep(998),
      { id: MenuId.SplitVertically, caption: "Split vertically" },
      { id: MenuId.SplitHorizontally, caption: "Split horizontally" },
      { id: MenuId.MergeAllPanes, caption: "Merge all neighbor panes" },
      sep(997),
      { id: MenuId.PreviousTab, caption: "Previous tab" },
      { id: MenuId.NextTab, caption: "Next tab" },
      sep(996),
      { id: MenuId.CloseTab, caption: "Close tab" },
    ],
  },
  {
    id: MenuId.Help,
    caption: "Help",
    children: [
      { id: MenuId.HelpIndex, caption: "Index" },
      { id: MenuId.Welcome, caption: "Show welcome screen" },
      { id: MenuId.Changelog, caption: "Changelog" },
      { id: MenuId.Feedback, caption: "Send feedback" },
      sep(999),
      { id: MenuId.About, caption: "About" },
    ],
  },
];

/** The command whose first key binding labels a menu entry. */
export const menuLinkedCommand: Partial<Record<number, string>> = {
  [MenuId.NewConnection]: "new-connection",
  [MenuId.OpenFile]: "open-file",
  [MenuId.Exit]: "quit",
  [MenuId.Undo]: "undo",
  [MenuId.Redo]: "redo",
  [MenuId.SelectAll]: "select-all",
  [MenuId.NewQuery]: "new-query-without-session",
  [MenuId.Settings]: "open-settings",
  [MenuId.NextTab]: "activate-next-tab",
  [MenuId.PreviousTab]: "activate-prev-tab",
  [MenuId.CloseTab]: "close-active-tab",
  [MenuId.SplitVertically]: "split-active-pane-vertically",
  [MenuId.SplitHorizontally]: "split-active-pane-horizontally",
  [MenuId.MergeAllPanes]: "merge-all-panes",
  [MenuId.ToggleSidebar]: "toggle-sidebar",
  [MenuId.HelpIndex]: "show-help-index",
  [MenuId.Welcome]: "open-welcome-document",
  [MenuId.About]: "show-about-dialog",
};
