import { describe, expect, it } from "vitest";
import { sizeText } from "./size_text";

describe("sizeText", () => {
  it.each([
    [0, "0 bytes"],
    [1000, "1000 bytes"],
    [1023, "1023 bytes"],
    [1536, "1.50 KB"],
    [2048, "2 KB"],
    [1048576, "1 MB"],
    [83886080, "80 MB"],
    [1024 ** 5 * 3, "3 PB"],
  ])("%d reads %s", (n, text) => {
    expect(sizeText(n)).toBe(text);
  });
});
