import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

/** Forbids imports matching `patterns` in the sources of `folder` (tests may use test helpers). */
function layer(folder, patterns, message) {
  return [
    {
      files: [`${folder}/**/*.{ts,tsx}`],
      ignores: [`${folder}/**/*.test.{ts,tsx}`],
      rules: {
        "no-restricted-imports": ["error", { patterns: [{ group: patterns, message }] }],
      },
    },
  ];
}

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "e2e/**/*.ts"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-explicit-any": "error",
      "@typescript-eslint/consistent-type-imports": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  // Layering: each folder imports only from the folders below it. The widget kit knows nothing
  // of the client; the protocol and the entities know no state, service or view; the stores
  // know no service.
  ...layer("src/designerui", ["../*"], "the widget kit imports nothing of the client"),
  ...layer(
    "src/api",
    ["**/store/**", "**/services/**", "**/components/**", "**/designerui/**", "**/entities/**"],
    "the protocol imports no entity, store, service or view",
  ),
  ...layer(
    "src/entities",
    ["**/store/**", "**/services/**", "**/components/**", "**/designerui/**"],
    "entities import no store, service or view",
  ),
  ...layer(
    "src/store",
    ["**/services/**", "**/components/**", "**/designerui/**"],
    "stores import no service or view",
  ),
  {
    files: ["scripts/**/*.{mjs,js}", "*.config.{js,ts}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
