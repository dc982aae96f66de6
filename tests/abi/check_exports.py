#!/usr/bin/env python3
"""Checks what a built libkro.so offers its users: the SONAME of its ABI
version, and as dynamic symbols exactly the functions and variables of the
public headers, each under the version node of that ABI.

usage: check_exports.py LIBRARY INCLUDE_DIR SONAME ABI_NODE"""
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import public_symbols  # noqa: E402


def exported(library):
    """Defined dynamic symbols (version nodes aside) and their versions."""
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library],
                         check=True, capture_output=True, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        name, kind = line.split()[:2]
        if kind == "A":  # the version node itself
            continue
        base, _, version = name.partition("@")
        symbols[base] = version.lstrip("@")
    return symbols


def soname(library):
    out = subprocess.run(["objdump", "-p", library], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if fields[:1] == ["SONAME"]:
            return fields[1]
    return None


def main():
    library, include, want_soname, node = sys.argv[1:5]
    faults = []
    if soname(library) != want_soname:
        faults.append(f"SONAME is {soname(library)}, not {want_soname}")
    symbols = exported(library)
    public = public_symbols.declared_names(include)
    for name in sorted(public - symbols.keys()):
        faults.append(f"declared in the public headers but not exported: {name}")
    for name in sorted(symbols.keys() - public):
        faults.append(f"exported but not declared in the public headers: {name}")
    for name in sorted(n for n in public & symbols.keys() if symbols[n] != node):
        faults.append(f"{name} is exported as version '{symbols[name]}', not {node}")
    for fault in faults:
        print(fault)
    print(f"{len(symbols)} symbols exported, {len(public)} declared")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
