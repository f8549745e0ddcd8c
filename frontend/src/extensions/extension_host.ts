import type { Extension } from "../api/messages";
import { getApi } from "../services/api_instance";
import { log } from "../utils/log";

// The client side of extensions. At start it learns which extensions the back end has loaded;
// running their scripts and showing their views builds on this list.

let extensions: Extension[] = [];

export function loadedExtensions(): readonly Extension[] {
  return extensions;
}

export function startExtensionHost(): void {
  getApi()
    .getExtensionList()
    .then((list) => {
      extensions = list;
    })
    .catch((err: unknown) => log.warn("extension list", err));
}
