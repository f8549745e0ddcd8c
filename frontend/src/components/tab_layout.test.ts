import { describe, expect, it } from "vitest";
import { DocumentType } from "../entities/document_types";
import { tabAccent, tabWidth } from "./tab_layout";

describe("tab captions", () => {
  it.each([
    [1000, 3, 200],
    [400, 3, 126],
    [420, 2, 200],
    [221, 1, 200],
    [20, 1, 0],
    [800, 0, 200],
  ])("a %d pixel bar with %d tabs gives %d pixel tabs", (bar, n, expected) => {
    expect(tabWidth(bar, n)).toBe(expected);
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
  ])(
    "%j (only with several sessions: %s, %d open) is %j",
    (doc, onlyMultiple, sessions, accent) => {
      expect(tabAccent(doc, onlyMultiple, sessions)).toBe(accent);
    },
  );
});
