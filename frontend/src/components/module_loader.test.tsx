// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { render } from "../test/render";
import type { ModuleLoader } from "./module_loader";
import { moduleFailedPrefix, moduleLoader, useLoadedModule } from "./module_loader";

// Code loaded on first use: one load at a time, a failed load tried again, and a view that shows
// the code in its first render once loaded, or the failure as a message.

type Code = { text: string };

/** An importer whose loads the test settles by hand. */
function importer() {
  const calls: { resolve: (m: Code) => void; reject: (e: Error) => void }[] = [];
  const load = () =>
    new Promise<Code>((resolve, reject) => {
      calls.push({ resolve, reject });
    });
  return { load, calls };
}

function View({ loader }: { loader: ModuleLoader<Code> }) {
  const { module, error } = useLoadedModule(loader);
  return <p>{module ? module.text : (error ?? "waiting")}</p>;
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("module loader", () => {
  it("joins a load under way and starts again after a failure", async () => {
    const imp = importer();
    const loader = moduleLoader(imp.load);
    const first = loader.load();
    const second = loader.load();
    expect(imp.calls).toHaveLength(1);
    imp.calls[0]!.reject(new Error("offline"));
    await expect(first).rejects.toThrow("offline");
    await expect(second).rejects.toThrow("offline");
    expect(loader.loaded()).toBeNull();

    const third = loader.load();
    expect(imp.calls).toHaveLength(2);
    imp.calls[1]!.resolve({ text: "code" });
    expect(await third).toEqual({ text: "code" });
    expect(loader.loaded()).toEqual({ text: "code" });
    await loader.load();
    expect(imp.calls).toHaveLength(2);
  });

  it.each([
    { name: "loaded before the view", preload: true, settle: "resolve", shown: "code" },
    { name: "loaded after the view", preload: false, settle: "resolve", shown: "code" },
    {
      name: "failed",
      preload: false,
      settle: "reject",
      shown: moduleFailedPrefix + "chunk missing",
    },
  ] as const)("shows the code $name, or the failure", async ({ preload, settle, shown }) => {
    const imp = importer();
    const loader = moduleLoader(imp.load);
    if (preload) {
      const p = loader.load();
      imp.calls[0]!.resolve({ text: "code" });
      await p;
    }
    const view = render(<View loader={loader} />);
    const text = () => view.container.textContent;
    if (preload) {
      // No render without the code: the first one has it.
      expect(text()).toBe(shown);
    } else {
      expect(text()).toBe("waiting");
      if (settle === "resolve") imp.calls[0]!.resolve({ text: "code" });
      else imp.calls[0]!.reject(new Error("chunk missing"));
      await flush();
      expect(text()).toBe(shown);
    }
    view.unmount();
  });
});
