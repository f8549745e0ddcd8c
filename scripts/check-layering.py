#!/usr/bin/env python3
"""Checks the back end's layering: every project #include of a library's sources must name a
header of that library or of a library it declares as a dependency (directly or through its
dependencies) in CMake. A unit is a folder under src/ whose CMakeLists.txt declares libraries;
a file belongs to the deepest unit above it, and so does every header it includes.

Test sources (names with "test", "fake" or "fuzz") may also use what the unit's tests link.
Prints each upward or sideways include and exits 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
DECL = re.compile(r"\b(talu_library|talu_test|talu_fuzz_target|add_library|target_link_libraries)"
                  r"\s*\(([^)]*)\)", re.S)
SETVAR = re.compile(r"\b(?:set\s*\(\s*(\w+)|list\s*\(\s*APPEND\s+(\w+))([^)]*)\)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
KEYWORDS = {"SOURCES", "DEPS", "LABELS", "PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED",
            "MODULE", "OBJECT"}


def units():
    """{unit folder: (library deps, test deps)} and {library: unit folder}."""
    owner, deps, test_deps = {}, {}, {}
    for folder, _, files in os.walk(SRC):
        if "CMakeLists.txt" not in files:
            continue
        text = re.sub(r"#[^\n]*", "", open(os.path.join(folder, "CMakeLists.txt")).read())
        variables = {}
        for set_name, append_name, values in SETVAR.findall(text):
            variables.setdefault(set_name or append_name, []).extend(values.split())
        for kind, body in DECL.findall(text):
            words = []
            for w in body.split():
                m = re.fullmatch(r"\$\{(\w+)\}", w)
                words.extend(variables.get(m.group(1), []) if m else [w])
            if not words:
                continue
            name, rest = words[0], words[1:]
            if kind in ("talu_library", "add_library"):
                owner[name] = folder
                deps.setdefault(name, set())
            listed = set()
            if kind in ("talu_library", "talu_test", "talu_fuzz_target"):
                if "DEPS" in rest:
                    tail = rest[rest.index("DEPS") + 1:]
                    for w in tail:
                        if w in KEYWORDS:
                            break
                        listed.add(w)
            elif kind == "target_link_libraries":
                listed = {w for w in rest if w not in KEYWORDS}
            if kind in ("talu_test", "talu_fuzz_target"):
                test_deps.setdefault(folder, set()).update(listed)
            else:
                deps.setdefault(name, set()).update(listed)
    return owner, deps, test_deps


def closure(start, deps):
    seen, todo = set(), list(start)
    while todo:
        lib = todo.pop()
        if lib in seen:
            continue
        seen.add(lib)
        todo.extend(deps.get(lib, ()))
    return seen


def unit_of(path, unit_folders):
    best = None
    for folder in unit_folders:
        if path == folder or path.startswith(folder + os.sep):
            if best is None or len(folder) > len(best):
                best = folder
    return best


# Includes that need no link dependency, with the reason.
NO_LINK_NEEDED = {
    # The entry points of the desktop module, which the executable loads at run time.
    ("src/app", "src/shell/desktop/desktop_module.h"),
}


def main():
    owner, deps, test_deps = units()
    unit_folders = set(owner.values())
    unit_libs = {}
    for lib, folder in owner.items():
        unit_libs.setdefault(folder, set()).add(lib)
    top_folders = {name for name in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, name))}
    faults = []
    for folder, _, files in os.walk(SRC):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(folder, name)
            unit = unit_of(path, unit_folders)
            if unit is None:
                continue
            libs = set(unit_libs[unit])
            if re.search(r"test|fake|fuzz", os.path.relpath(path, unit)):
                libs |= test_deps.get(unit, set())
            allowed = {owner[lib] for lib in closure(libs, deps) if lib in owner}
            allowed.add(unit)
            for included in INCLUDE.findall(open(path, errors="replace").read()):
                if included.split("/")[0] not in top_folders:
                    continue
                target = unit_of(os.path.join(SRC, included), unit_folders)
                exempt = (os.path.relpath(unit, ROOT), "src/" + included) in NO_LINK_NEEDED
                if target is not None and target not in allowed and not exempt:
                    faults.append(f"{os.path.relpath(path, ROOT)}: includes \"{included}\" of "
                                  f"{os.path.relpath(target, ROOT)}, which "
                                  f"{os.path.relpath(unit, ROOT)} does not depend on")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
