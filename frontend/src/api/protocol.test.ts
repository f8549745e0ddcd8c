import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { requestTypes } from "./protocol";

// The protocol map is written by hand; the back end's handler table names the client message
// types it answers. The two lists must name the same types.

/** Client message types the page sends before the back end handles them. */
const clientAhead: string[] = [];

function handledTypes(): string[] {
  const table = readFileSync(new URL("../../../src/c2s/handlers.cpp", import.meta.url), "utf8");
  return [...table.matchAll(/\{"(CS\w+)",\s*handlers::/g)].map((m) => m[1]!);
}

describe("the protocol map", () => {
  it("names every client message type the back end handles, and no other", () => {
    const handled = handledTypes();
    expect(handled.length).toBeGreaterThan(30);
    const mapped = requestTypes.filter((t) => !clientAhead.includes(t));
    expect([...mapped].sort()).toEqual([...handled].sort());
  });
});
