import { defineConfig } from "vitest/config";

// End-to-end tests drive the real back end ($TALU_BIN) in headless Chromium, one file at a time.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // The page works asynchronously and CI machines may be loaded: a condition polled for is
    // given time to come true instead of the one second vitest allows by default.
    expect: { poll: { timeout: 15_000 } },
  },
});
