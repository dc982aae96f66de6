#!/usr/bin/env python3
"""Prints the names of the functions and variables that the public headers
declare, one a line, sorted: what libkro.so must export.

usage: public_symbols.py INCLUDE_DIR

The headers are plain C declarations one after the other, so a small reader
suffices: comments, preprocessor lines, attributes and struct bodies are
dropped, typedefs are skipped, and each remaining declaration names a
function (the name before its parameter list) or a variable (the last name
before its array bounds)."""
import pathlib
import re
import sys


def declarations(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"^\s*#.*?(?<!\\)$", " ", text, flags=re.M | re.S)
    text = re.sub(r'extern\s+"C"\s*\{', " ", text)
    text = re.sub(r"__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)", " ", text)
    depth, start = 0, 0
    for at, char in enumerate(text):
        if char == "{":
            depth += 1
        elif char == "}":
            depth -= 1
            if depth < 0:  # the end of extern "C"
                depth, start = 0, at + 1
        elif char == ";" and depth == 0:
            yield " ".join(text[start:at].split())
            start = at + 1


def declared_name(declaration):
    if not declaration or re.match(r"typedef\b", declaration):
        return None
    function = re.search(r"(\w+)\s*\(", declaration)
    if function:
        return function.group(1)
    variable = re.search(r"(\w+)\s*(?:\[[^\]]*\]\s*)*$", declaration)
    return variable.group(1) if variable else None


def declared_names(include):
    names = set()
    for header in pathlib.Path(include).rglob("*.h"):
        for declaration in declarations(header.read_text()):
            name = declared_name(declaration)
            if name:
                names.add(name)
    return names


def main():
    print("\n".join(sorted(declared_names(sys.argv[1]))))


if __name__ == "__main__":
    main()
