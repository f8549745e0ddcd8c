import { describe, expect, it } from "vitest";
import { DocumentType } from "../entities/document_types";
import { tabAccent, tabWidth, tabsOverflow } from "./tab_layout";

describe("tab captions", () => {
  it.each([
    [1000, 3, 200],
    [430, 3, 136],
    [420, 2, 200],
    [221, 1, 200],
    // Many tabs keep a readable width and scroll instead of shrinking to "W...".
    [20, 1, 130],
    [1000, 30, 130],
    [800, 0, 200],
  ])("a %d pixel bar with %d tabs gives %d pixel tabs", (bar, n, expected) => {
    expect(tabWidth(bar, n)).toBe(expected);
  });
});

describe("tab overflow", () => {
  it.each([
    [1000, 4, false],
    [1000, 9, true],
  ])("a %d pixel bar with %d tabs overflows: %s", (bar, n, expected) => {
    expect(tabsOverflow(bar, n)).toBe(expected);
  });
});

describe("tab accents", () => {
  const query = { type: DocumentType.Query, color: "#c93c3c" };
  it.each([
    [query, false, 1, "#c93c3c"],
    [query, true, 1, undefined],
    [query, true, 2, "#c93c3c"],
    [{ type: DocumentType.Settings, color: "#c93c3c" }, false, 2, undefined],
    [{ type: DocumentType.TableData, color: "" }, false, 2, undefined],
    [{ type: DocumentType.EditConnection, connection: { color: "emerald" } }, false, 1, "emerald"],
  ])(
    "%j (only with several sessions: %s, %d open) is %j",
    (doc, onlyMultiple, sessions, accent) => {
      expect(tabAccent(doc, onlyMultiple, sessions)).toBe(accent);
    },
  );
});
