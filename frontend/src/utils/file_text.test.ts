import { describe, expect, it } from "vitest";
import { modifiedText, permissionsTooltip } from "./file_text";

describe("permissionsTooltip", () => {
  it.each([
    ["-rw-r--r--", "File. Owner: read, write. Group: read. Others: read."],
    ["drwxr-xr-x", "Folder. Owner: read, write, open. Group: read, open. Others: read, open."],
    ["-rwx------", "File. Owner: read, write, run. Group: no access. Others: no access."],
    ["----------", "File. Owner: no access. Group: no access. Others: no access."],
    [
      "lrwxrwxrwx",
      "Link. Owner: read, write, run. Group: read, write, run. Others: read, write, run.",
    ],
    ["-rwsr-xr-t", "File. Owner: read, write, run. Group: read, run. Others: read, run."],
    ["", ""],
    ["rw-", "rw-"],
  ])("%s", (perm, text) => {
    expect(permissionsTooltip(perm)).toBe(text);
  });
});

describe("modifiedText", () => {
  it("writes local time as year-month-day hours:minutes", () => {
    const t = new Date(2024, 0, 5, 7, 3, 59).getTime() / 1000;
    expect(modifiedText(t)).toBe("2024-01-05 07:03");
  });
});
