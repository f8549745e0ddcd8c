import type { Extension } from "@codemirror/state";

// The language support of an editor mode, loaded when a document of that mode is first shown.
// JSON5 is written in the object-literal syntax of JavaScript and is highlighted as such.

const loaders: Record<string, () => Promise<Extension>> = {
  javascript: async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true }),
  typescript: async () =>
    (await import("@codemirror/lang-javascript")).javascript({ typescript: true, jsx: true }),
  json: async () => (await import("@codemirror/lang-json")).json(),
  json5: async () => (await import("@codemirror/lang-javascript")).javascript(),
  css: async () => (await import("@codemirror/lang-css")).css(),
  markdown: async () => (await import("@codemirror/lang-markdown")).markdown(),
  sql: async () => (await import("@codemirror/lang-sql")).sql(),
};

/** The modes with language support; any other mode ("text" among them) is plain text. */
export const languageModes = Object.keys(loaders);

/** The language of `mode`, or no extension for plain text. */
export async function languageFor(mode: string): Promise<Extension> {
  const load = loaders[mode.toLowerCase()];
  return load ? load() : [];
}
