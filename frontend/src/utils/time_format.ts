// The execution time of a query as the query view shows it.

const units: readonly [name: string, seconds: number][] = [
  ["day", 86400],
  ["hour", 3600],
  ["minute", 60],
  ["second", 1],
];

function plural(n: number, unit: string): string {
  return `${n} ${unit}${n === 1 ? "" : "s"}`;
}

/**
 * Milliseconds as text. Up to an hour the text is minutes and seconds with milliseconds
 * ("1 min 1.500 sec"); beyond an hour it is whole days, hours, minutes and seconds, each only when
 * present ("1 hour 2 minutes 3 seconds").
 */
export function formatExecutionTime(ms: number): string {
  const s = Math.floor(ms / 1000);
  if (s > 3600) {
    const parts: string[] = [];
    let rest = s;
    for (const [unit, size] of units) {
      const n = Math.floor(rest / size);
      rest -= n * size;
      if (n > 0 || (unit === "second" && parts.length === 0)) parts.push(plural(n, unit));
    }
    return parts.join(" ");
  }
  const m = Math.floor(s / 60);
  const r = (ms - m * 60000) / 1000;
  const parts: string[] = [];
  if (m > 0) parts.push(`${m} min${m === 1 ? "" : "s"}`);
  if (r > 0 || m === 0) parts.push(`${r.toFixed(3)} sec`);
  return parts.join(" ");
}
