#!/usr/bin/env bash
# Builds Talu's sample database.
#
#   scripts/sampledb/build.sh OUTPUT_PATH
#
# - Installs the pinned data packages (npm ci) only when node_modules is
#   missing or does not match package-lock.json.
# - Does nothing when OUTPUT_PATH is newer than the generator, this script
#   and package-lock.json.
# - Otherwise writes the database to a temporary file next to OUTPUT_PATH
#   and renames it into place, so OUTPUT_PATH is never left half-written.
#
# Needs node (>= 20), npm and the sqlite3 command-line shell
# (Debian: apt-get install -y sqlite3).
set -euo pipefail

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUTPUT_PATH" >&2
  exit 2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"

for tool in node npm sqlite3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build.sh: '$tool' not found (sqlite3: apt-get install -y sqlite3)" >&2
    exit 1
  fi
done

# Up to date?
if [ -f "$out" ] \
  && [ "$out" -nt "$here/generate.mjs" ] \
  && [ "$out" -nt "$here/build.sh" ] \
  && [ "$out" -nt "$here/package-lock.json" ]; then
  exit 0
fi

# node_modules/.package-lock.json is written by npm after an install; it
# lists the same package entries as package-lock.json minus the root one.
modules_current() {
  [ -f "$here/node_modules/.package-lock.json" ] || return 1
  (cd "$here" && node -e '
    const fs = require("fs");
    const want = JSON.parse(fs.readFileSync("package-lock.json", "utf8")).packages || {};
    const have = JSON.parse(fs.readFileSync("node_modules/.package-lock.json", "utf8")).packages || {};
    const keys = (o) => Object.keys(o).filter((k) => k !== "").sort();
    const a = keys(want), b = keys(have);
    const same = a.length === b.length && a.every((k, i) =>
      k === b[i] && JSON.stringify(want[k]) === JSON.stringify(have[k]));
    process.exit(same ? 0 : 1);
  ')
}

if ! modules_current; then
  (cd "$here" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) >&2
fi

out_dir="$(dirname "$out")"
mkdir -p "$out_dir"
tmp="$(mktemp "$out_dir/.$(basename "$out").XXXXXX")"
trap 'rm -f "$tmp" "$tmp-journal"' EXIT
rm -f "$tmp" # sqlite3 must start from an empty file

node "$here/generate.mjs" | sqlite3 -bail "$tmp"

chmod 644 "$tmp"
mv -f "$tmp" "$out"
trap - EXIT
