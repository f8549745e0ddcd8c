// Compiles the help pages (help/src/*.md) into the syntax trees the help viewer renders
// (help/compiled/<name>.chf, mdast JSON without source positions).
//   node scripts/compile_help.mjs           writes the compiled files that differ
//   node scripts/compile_help.mjs --check   exits 1 when a compiled file is missing or stale
import { readdirSync, readFileSync, writeFileSync, mkdirSync, existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";

const here = dirname(fileURLToPath(import.meta.url));
export const helpRoot = resolve(here, "../../help");

function withoutPositions(node) {
  if (Array.isArray(node)) return node.map(withoutPositions);
  if (node === null || typeof node !== "object") return node;
  const out = {};
  for (const [k, v] of Object.entries(node)) {
    if (k !== "position") out[k] = withoutPositions(v);
  }
  return out;
}

/** The tree text of one Markdown page. */
export function compilePage(markdown) {
  const tree = fromMarkdown(markdown, {
    extensions: [gfm()],
    mdastExtensions: [gfmFromMarkdown()],
  });
  return JSON.stringify(withoutPositions(tree)) + "\n";
}

/** Every page of the source folder: compiled file name and its text. */
export function compileAll(root = helpRoot) {
  const src = join(root, "src");
  const out = new Map();
  for (const name of readdirSync(src).sort()) {
    if (!name.endsWith(".md")) continue;
    out.set(name.replace(/\.md$/, ".chf"), compilePage(readFileSync(join(src, name), "utf8")));
  }
  return out;
}

/** The compiled files that are missing or differ from their source. */
export function stalePages(root = helpRoot) {
  const stale = [];
  for (const [name, text] of compileAll(root)) {
    const path = join(root, "compiled", name);
    if (!existsSync(path) || readFileSync(path, "utf8") !== text) stale.push(name);
  }
  return stale;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.includes("--check")) {
    const stale = stalePages();
    if (stale.length > 0) {
      console.error("help pages out of date: " + stale.join(", "));
      process.exit(1);
    }
  } else {
    mkdirSync(join(helpRoot, "compiled"), { recursive: true });
    for (const [name, text] of compileAll()) {
      const path = join(helpRoot, "compiled", name);
      if (!existsSync(path) || readFileSync(path, "utf8") !== text) writeFileSync(path, text);
    }
  }
}
