// The accent colours a connection can carry: the key stored in the connection record, the title
// shown on hover and the colour drawn.

export interface ConnectionColor {
  key: string;
  title: string;
  value: string;
}

export const connectionColors: readonly ConnectionColor[] = [
  { key: "coral", title: "Coral Red", value: "#ff6b5b" },
  { key: "emerald", title: "Emerald", value: "#2ecc71" },
  { key: "blue", title: "Dodger Blue", value: "#1e90ff" },
  { key: "amethyst", title: "Amethyst", value: "#9b59b6" },
  { key: "yellow", title: "Sunny Yellow", value: "#f5c518" },
  { key: "fuchsia", title: "Fuchsia", value: "#e040fb" },
  { key: "crimson", title: "Crimson", value: "#dc143c" },
  { key: "silver", title: "Silver", value: "#a8b0b8" },
  { key: "orange", title: "Orange", value: "#ff9800" },
  { key: "terracota", title: "Terracota", value: "#c8643c" },
];

/** The colour drawn for a connection's colour key; unknown keys are drawn as given. */
export function accentColor(key: string): string {
  return connectionColors.find((c) => c.key === key)?.value ?? key;
}
