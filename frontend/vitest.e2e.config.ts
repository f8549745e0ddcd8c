import { defineConfig } from "vitest/config";

// End-to-end tests drive the real back end ($TALU_BIN) in headless Chromium, one file at a time.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
