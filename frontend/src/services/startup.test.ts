import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Api } from "../api/api";

// The main window's start, with the back end's answers in hand: what it asks for and when the
// welcome view opens. Everything else the start sets going is left out.
vi.mock("./history", () => ({ startHistory: () => {} }));
vi.mock("./sessions", () => ({
  reloadConnections: () => {},
  loadSessions: () => Promise.resolve(),
}));
vi.mock("./session_restore", () => ({
  readLayoutEarly: () => {},
  restoreSession: () => Promise.resolve(false),
}));
vi.mock("../extensions/extension_host", () => ({ startExtensionHost: () => {} }));
const openWelcome = vi.hoisted(() => vi.fn());
vi.mock("./documents", () => ({ openWelcome }));

const keymapText = '[{ command: "newQuery", key: "Ctrl+n" }]';
const mimeText = '{ mimes: [{ mode: "sql", extensions: ["sql"] }] }';

/** A back end whose file reads wait until `answer` is called. */
async function fakeApi() {
  const reads: string[] = [];
  const pending: { path: string; resolve: (text: string) => void }[] = [];
  const api = {
    getUserConfig: () => Promise.resolve({ extra: { showWelcomeScreen: true } }),
    openStaticFile: (path: string) => {
      reads.push(path);
      return new Promise<string>((resolve) => pending.push({ path, resolve }));
    },
  };
  const { setApi } = await import("./api_instance");
  setApi(api as unknown as Api);
  const answer = () => {
    for (const p of pending.splice(0))
      p.resolve(p.path.endsWith("keymap.json5") ? keymapText : mimeText);
  };
  return { reads, answer };
}

describe("main window start", () => {
  beforeEach(() => {
    vi.resetModules();
    vi.useFakeTimers();
    openWelcome.mockClear();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    { case: "read early, beside the frame's first render", early: true },
    { case: "read when the window starts", early: false },
  ])(
    "reads the key bindings and file modes once ($case); the welcome view waits for them",
    async ({ early }) => {
      // Fresh modules per case: the start runs once per page.
      const { useUiStore } = await import("../store/ui_store");
      useUiStore.setState({ workspaceInfo: { configDirectory: "/cfg" } as never });
      const { reads, answer } = await fakeApi();
      const startup = await import("./startup");
      if (early) startup.readConfigFilesEarly();
      startup.startMainWindow();
      // A second early read after the start asks for nothing more.
      startup.readConfigFilesEarly();
      await vi.advanceTimersByTimeAsync(0);
      expect(reads.sort()).toEqual(["/cfg/keymap.json5", "/cfg/mime.json5"]);
      expect(openWelcome).not.toHaveBeenCalled();

      answer();
      await vi.advanceTimersByTimeAsync(0);
      expect(openWelcome).toHaveBeenCalledTimes(1);
      expect(useUiStore.getState().keyBindings).toEqual([{ command: "newQuery", key: "Ctrl+n" }]);
      expect(useUiStore.getState().mimeModes).toEqual([{ mode: "sql", extensions: ["sql"] }]);
    },
  );
});
