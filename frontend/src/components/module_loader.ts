import { useEffect, useState } from "react";

// Code that a view loads on first use, held once loaded. A view renders the loaded code at once
// and, before that, a place of its own that the code fills when it arrives; unlike React's lazy
// with Suspense, whose reveal React holds back for up to 300 ms after the fallback was shown, the
// code is shown in the first frame after it has loaded. A failed load is said in the view and
// tried again when the view is shown again.

export interface ModuleLoader<M> {
  /** Starts loading, or joins the load under way; resolves with the module. */
  load(): Promise<M>;
  /** The module once it has loaded, else null. */
  loaded(): M | null;
}

export function moduleLoader<M>(importer: () => Promise<M>): ModuleLoader<M> {
  let module: M | null = null;
  let pending: Promise<M> | null = null;
  return {
    load() {
      if (module) return Promise.resolve(module);
      if (pending) return pending;
      const p = importer().then((m) => {
        module = m;
        return m;
      });
      pending = p;
      // A load that failed is started afresh by the next call.
      p.catch(() => {
        if (pending === p) pending = null;
      });
      return p;
    },
    loaded: () => module,
  };
}

export type LoadedModule<M> = { module: M; error: null } | { module: null; error: string | null };

export const moduleFailedPrefix = "This view's code could not be loaded: ";

/** The loader's module for a view: at once when loaded, else once its load has ended. */
export function useLoadedModule<M>(loader: ModuleLoader<M>): LoadedModule<M> {
  const [state, setState] = useState<LoadedModule<M>>(() => {
    const module = loader.loaded();
    return module ? { module, error: null } : { module: null, error: null };
  });
  const missing = state.module === null;
  useEffect(() => {
    if (!missing) return;
    let live = true;
    loader.load().then(
      (module) => {
        if (live) setState({ module, error: null });
      },
      (err: unknown) => {
        const text = err instanceof Error ? err.message : String(err);
        if (live) setState({ module: null, error: moduleFailedPrefix + text });
      },
    );
    return () => {
      live = false;
    };
  }, [loader, missing]);
  return state;
}
