/** True in a browser on a Mac, where menus show key symbols. */
export function isMacBrowser(): boolean {
  return typeof navigator !== "undefined" && /Mac/i.test(navigator.platform || navigator.userAgent);
}
