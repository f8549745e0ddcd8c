const units = ["KB", "MB", "GB", "TB", "PB"];

/** A byte count as people read it: "1000 bytes", "1.50 KB", "2 KB". */
export function sizeText(n: number): string {
  if (!(n >= 1024)) return `${n} bytes`;
  let unit = 0;
  while (unit + 1 < units.length && n >= 1024 ** (unit + 2)) unit++;
  const text = (n / 1024 ** (unit + 1)).toFixed(2);
  return `${text.endsWith(".00") ? text.slice(0, -3) : text} ${units[unit]}`;
}
