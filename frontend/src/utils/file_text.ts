// Texts of the file picker's columns: the modification time and the permissions' description.

const two = (n: number) => String(n).padStart(2, "0");

/** Seconds since 1970 as local "YYYY-MM-DD HH:MM". */
export function modifiedText(seconds: number): string {
  const d = new Date(seconds * 1000);
  return (
    `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}` +
    ` ${two(d.getHours())}:${two(d.getMinutes())}`
  );
}

const kinds: Record<string, string> = {
  d: "Folder",
  "-": "File",
  l: "Link",
  c: "Character device",
  b: "Block device",
  p: "Named pipe",
  s: "Socket",
};

/**
 * A permission text such as "-rw-r--r--" in plain words: "File. Owner: read, write. Group: read.
 * Others: read." Execute reads "run" for a file and "open" for a folder; a class with no flag
 * reads "no access". Texts of another shape are returned as they are.
 */
export function permissionsTooltip(permissions: string): string {
  if (!/^.[r-][w-][xsStT-][r-][w-][xsStT-][r-][w-][xtT-]$/.test(permissions)) return permissions;
  const kind = kinds[permissions[0]!] ?? "Entry";
  const exec = permissions[0] === "d" ? "open" : "run";
  const classes: [string, number][] = [
    ["Owner", 1],
    ["Group", 4],
    ["Others", 7],
  ];
  const parts = classes.map(([who, at]) => {
    const can: string[] = [];
    if (permissions[at] === "r") can.push("read");
    if (permissions[at + 1] === "w") can.push("write");
    if (/[xst]/.test(permissions[at + 2]!)) can.push(exec);
    return `${who}: ${can.length ? can.join(", ") : "no access"}.`;
  });
  return `${kind}. ${parts.join(" ")}`;
}
