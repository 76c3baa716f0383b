#!/usr/bin/env python3
"""tools/stop_calls.py [--list] - counts the places that end the process, by folder.

A place is a call of fatalError, fatalReadError, fatalCantOpen, stopFor, internalError, exit,
_exit or abort in the programs' code: tests, benchmarks and fuzz targets are left out, and so are
comments and the one-line definitions of the stop functions themselves. --list names each place.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["base", "front", "select", "archive", "pack", "platform", "extract"]
CALL = re.compile(r"(?<![\w.>:])(?:std::)?(fatalError|fatalReadError|fatalCantOpen|stopFor|internalError|exit|_exit|abort)\s*\(")
SKIP_FILE = re.compile(r"_(test|perftest)\.(cpp|h)$")
# "void fatalReadError() { fatalError(...); }": a stop function defined by another on one line.
DEFINITION = re.compile(r"^\s*(\[\[noreturn\]\]\s*)?void\s+(fatalError|fatalReadError|fatalCantOpen|stopFor|internalError)\s*\(")


def code_lines(text):
    """The lines of a C++ file with comments and string literals blanked."""
    out, i, n = [], 0, len(text)
    buf = []
    state = None
    while i < n:
        c = text[i]
        if state is None:
            if text.startswith("//", i):
                j = text.find("\n", i)
                i = n if j < 0 else j
                continue
            if text.startswith("/*", i):
                j = text.find("*/", i + 2)
                j = n if j < 0 else j + 2
                buf.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
                i = j
                continue
            if c in "\"'":
                state = c
            buf.append(c)
        else:
            if c == "\\":
                buf.append("  ")
                i += 2
                continue
            if c == state:
                state = None
                buf.append(c)
            else:
                buf.append("\n" if c == "\n" else " ")
        i += 1
    return "".join(buf).split("\n")


def main():
    listing = "--list" in sys.argv[1:]
    total = 0
    for folder in FOLDERS:
        places = []
        for base, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")) or SKIP_FILE.search(name):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = code_lines(f.read())
                for number, line in enumerate(lines, 1):
                    if DEFINITION.search(line):
                        continue
                    for hit in CALL.finditer(line):
                        places.append((os.path.relpath(path, ROOT), number, hit.group(1)))
        total += len(places)
        print(f"{folder:10} {len(places)}")
        if listing:
            for path, number, name in places:
                print(f"    {path}:{number} {name}")
    print(f"{'total':10} {total}")


if __name__ == "__main__":
    main()
