/** True in a browser on a Mac, where menus show key symbols. */
export function isMacBrowser(): boolean {
  return typeof navigator !== "undefined" && /Mac/i.test(navigator.platform || navigator.userAgent);
}

/**
 * True when a host window runs the page (the desktop window or an IPC host), which carries out
 * window commands; a plain browser has none, and its pages offer no window commands.
 */
export function hasWindowHost(): boolean {
  if (typeof window === "undefined") return false;
  const present = (name: string): boolean => Boolean(Reflect.get(window, name));
  return present("ipc") || (window.location.hostname.includes("desktop") && present("taluDesktop"));
}
