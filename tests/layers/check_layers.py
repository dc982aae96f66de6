#!/usr/bin/env python3
"""Checks the include graph between the library's folders.

    check_layers.py SOURCE_DIR            the cycle check and the layer order
    check_layers.py SOURCE_DIR --cycles   only the cycle check

The cycle check reads every #include "folder/file.h" of lib/<folder>/ and
fails when the folders include each other round a cycle, naming an include
line on each edge of it. The layer order check fails on every include that
lib/layers.txt does not allow, on a cycle in lib/layers.txt itself, and on
an include of lib/ by the programs (tools/, interpreter/) beyond the public
headers and the headers its "programs:" line names.

The build holds to the same file (each folder compiles with only the
folders it may use on its include path); this check names every offending
line at once and proves the graph has no cycle.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
PUBLIC = {"kro", "kro.h", "include"}


def lib_folders(lib):
    return sorted(p.name for p in lib.iterdir() if p.is_dir() and p.name != "include")


def includes(lib, folders):
    """(from folder, to folder) -> the first "file:line: text" that makes the edge."""
    edges = {}
    for folder in folders:
        for path in sorted((lib / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue
                target = m.group(1).split("/", 1)[0]
                if target == folder or target in PUBLIC or target not in folders:
                    continue
                where = f"{path.relative_to(lib.parent)}:{number}: {line.strip()}"
                edges.setdefault((folder, target), where)
    return edges


def cycles(nodes, edges):
    """The strongly connected components of more than one folder, each with one cycle in it."""
    succ = {n: sorted(t for (f, t) in edges if f == n) for n in nodes}
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(n):
        index[n] = low[n] = len(index)
        stack.append(n)
        on_stack.add(n)
        for t in succ[n]:
            if t not in index:
                visit(t)
                low[n] = min(low[n], low[t])
            elif t in on_stack:
                low[n] = min(low[n], index[t])
        if low[n] == index[n]:
            component = []
            while True:
                t = stack.pop()
                on_stack.discard(t)
                component.append(t)
                if t == n:
                    break
            if len(component) > 1:
                found.append((sorted(component), one_cycle(sorted(component), succ)))

    for n in nodes:
        if n not in index:
            visit(n)
    return found


def one_cycle(component, succ):
    """A path from the component's first folder back to itself inside the component."""
    start, members = component[0], set(component)
    paths = {start: [start]}
    queue = [start]
    while queue:
        n = queue.pop(0)
        for t in succ[n]:
            if t == start:
                return paths[n] + [start]
            if t in members and t not in paths:
                paths[t] = paths[n] + [t]
                queue.append(t)
    return component


def program_includes(root, folders, headers):
    """Includes of lib/ headers by the programs that their interface does not name."""
    for top in ("tools", "interpreter"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1).split("/", 1)[0] in folders and m.group(1) not in headers:
                    yield f"{path.relative_to(root)}:{number}: {line.strip()}"


def read_layers(path):
    allowed = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, sep, rest = line.partition(":")
        if not sep:
            sys.exit(f"{path}:{number}: expected 'folder: folders it may include'")
        allowed[folder.strip()] = set(rest.split())
    return allowed


def report_cycles(found, edges, what):
    for component, cycle in found:
        print(f"cycle between {what}: {', '.join(component)}; for one: {' -> '.join(cycle)}")
        for f, t in zip(cycle, cycle[1:]):
            if edges is not None:
                print(f"    {edges[(f, t)]}")
    return not found


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    lib = Path(argv[1]) / "lib"
    folders = lib_folders(lib)
    edges = includes(lib, folders)

    ok = report_cycles(cycles(folders, edges), edges, "lib/ folders")
    if ok:
        print(f"no cycle between the {len(folders)} folders of lib/ ({len(edges)} edges)")
    if "--cycles" in argv[2:]:
        return 0 if ok else 1

    allowed = read_layers(lib / "layers.txt")
    program_headers = allowed.pop("programs", set())
    for folder in folders:
        if folder not in allowed:
            print(f"lib/{folder}/ is not in lib/layers.txt")
            ok = False
    declared = {(f, t) for f, ts in allowed.items() for t in ts}
    ok = report_cycles(cycles(sorted(allowed), declared), None, "the layers of lib/layers.txt") and ok
    for (f, t), where in sorted(edges.items()):
        if f in allowed and t not in allowed[f]:
            print(f"{where}\n    lib/{f}/ may not include lib/{t}/ (lib/layers.txt)")
            ok = False
    for where in program_includes(lib.parent, folders, program_headers):
        print(f"{where}\n    programs include the public headers and those lib/layers.txt names")
        ok = False
    if ok:
        print("every include between lib/ folders and of the programs follows lib/layers.txt")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
