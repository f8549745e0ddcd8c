import { describe, expect, it } from "vitest";
import type { FileInfo } from "../api/messages";
import { collectDroppedPaths } from "./file_drop";

const file = (fullPath: string, isDirectory = false): FileInfo => ({
  name: fullPath.split("/").pop()!,
  fullPath,
  type: isDirectory ? "directory" : "file",
  size: 1,
  modification_time: 0,
  permissions: isDirectory ? "drwxr-xr-x" : "-rw-r--r--",
  isBinary: false,
});

describe("dropped files", () => {
  it("opens a dropped file and the files directly inside a dropped folder", async () => {
    const listed: string[] = [];
    const paths = await collectDroppedPaths([file("/a.sql"), file("/dir", true)], (folder) => {
      listed.push(folder);
      return Promise.resolve([file("/dir/one.txt"), file("/dir/sub", true), file("/dir/two.md")]);
    });
    expect(paths).toEqual(["/a.sql", "/dir/one.txt", "/dir/two.md"]);
    expect(listed).toEqual(["/dir"]);
  });
});
