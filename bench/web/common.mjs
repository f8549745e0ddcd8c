// Helpers shared by the web benchmarks: medians, free ports and a real `talu server` ($TALU_BIN)
// with a fresh data directory.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort } from "../../frontend/scripts/free_port.mjs";

export { freePort };

export function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

/**
 * Starts `talu server` and resolves once it answers its health check; on a fresh data directory
 * (removed at close) unless one is given (kept).
 */
export async function startTalu(givenDataDir) {
  const dataDir = givenDataDir ?? mkdtempSync(join(tmpdir(), "talu-bench-"));
  const port = await freePort();
  const child = spawn(
    process.env.TALU_BIN,
    ["-data-dir", dataDir, "-log-dir", "tty", "server", "-port", String(port)],
    { stdio: "ignore" },
  );
  const url = `http://127.0.0.1:${port}/`;
  for (let i = 0; i < 300; i++) {
    try {
      if ((await fetch(url + "healthcheck")).ok) break;
    } catch {
      // not yet listening
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url,
    close: () => {
      child.kill("SIGTERM");
      if (!givenDataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
