/** One menu entry; the same record describes the client's menu bar and the native menu. */
export interface MenuItemContent {
  id: number;
  /** "-" makes a separator. */
  caption: string;
  /** The command the entry runs; its first key binding labels the entry. */
  command?: string;
  hotkey?: string;
  enabled?: boolean;
  children?: MenuItemContent[];
}

export const menuSeparatorCaption = "-";
