import type { DocumentTypeId } from "../entities/document_types";

// Views whose code loads on first use can be asked to load it early: a start that brings back
// an editor reads the editor's code while it reads the saved texts, instead of after them.

const loaders = new Map<DocumentTypeId, () => Promise<unknown>>();

/** Names how the view of a kind of document loads its code; the returned function removes it. */
export function registerViewLoader(type: DocumentTypeId, load: () => Promise<unknown>): () => void {
  loaders.set(type, load);
  return () => {
    if (loaders.get(type) === load) loaders.delete(type);
  };
}

/**
 * Starts loading the code of the views of these kinds; a failure shows when the view renders. The
 * returned promise settles once every load has ended, either way.
 */
export function preloadViews(types: Iterable<DocumentTypeId>): Promise<void> {
  const loads: Promise<unknown>[] = [];
  for (const type of new Set(types)) {
    const load = loaders.get(type);
    if (load) loads.push(load().catch(() => {}));
  }
  return Promise.all(loads).then(() => {});
}
