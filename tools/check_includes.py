#!/usr/bin/env python3
"""tools/check_includes.py - checks the include rule of each code folder.

Each code folder's README.md holds one line "May include: ..." naming what the code of that
folder may include besides its own headers: folders (ending in '/') and single headers.
The build profile "profile.h" counts as platform/. Unit tests (*_test.cpp), benchmarks
(*_perftest.cpp) and test helpers (*_test_support.h) may include what their cases need and
are not checked. The check also fails on an include circle between modules (foo.h with
foo.cpp is one module) and on one between folders (a folder that reaches itself through the
includes of others), so that the folders stay layers. --graph prints the folder graph too.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["base", "front", "select", "archive", "pack", "platform", "extract"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
RULE = re.compile(r"^May include:\s*(.*)$", re.M)


def is_test(name):
    return re.search(r"_(test|perftest)\.cpp$|_test_support\.h$", name) is not None


def folder_of(path):
    return path.split("/", 1)[0]


def resolve(include):
    if include == "profile.h":
        return "platform/profile.h"
    return include


def rules():
    allowed = {}
    for folder in FOLDERS:
        readme = os.path.join(ROOT, folder, "README.md")
        text = open(readme, encoding="utf-8").read() if os.path.exists(readme) else ""
        match = RULE.search(text)
        if not match:
            sys.exit(f"{folder}/README.md: no line 'May include: ...'")
        items = [item.strip().strip("`") for item in match.group(1).split(",")]
        allowed[folder] = [item for item in items if item and item != "nothing else"]
    return allowed


def sources():
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")) and not is_test(name):
                    path = os.path.relpath(os.path.join(base, name), ROOT)
                    yield path, INCLUDE.findall(open(os.path.join(ROOT, path), encoding="utf-8").read())


def permitted(folder, target, allowed):
    if folder_of(target) == folder:
        return True
    for item in allowed[folder]:
        if item.endswith("/") and target.startswith(item):
            return True
        if target == item:
            return True
    return False


def module(path):
    path = "platform/profile.h" if path.endswith("/profile.h") and path.startswith("platform/") else path
    return os.path.splitext(path)[0]


def circles(edges):
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main():
    allowed = rules()
    failures = []
    edges = {}
    folder_edges = {}
    for path, includes in sources():
        folder = folder_of(path)
        for include in includes:
            target = resolve(include)
            if not os.path.exists(os.path.join(ROOT, target)) and target != "platform/profile.h":
                continue   # a system header spelled with quotes
            if not permitted(folder, target, allowed):
                failures.append(f"{path}: includes {include}, outside the rule of {folder}/README.md")
            if module(target) != module(path):
                edges.setdefault(module(path), set()).add(module(target))
            if folder_of(target) != folder:
                folder_edges.setdefault(folder, {}).setdefault(folder_of(target), set()).add(include)
    if "--graph" in sys.argv:
        for folder in FOLDERS:
            targets = folder_edges.get(folder, {})
            shown = ", ".join(f"{t} ({', '.join(sorted(h))})" for t, h in sorted(targets.items()))
            print(f"{folder}/ -> {shown or 'nothing'}")
    for group in circles(edges):
        failures.append("include circle: " + " -> ".join(group))
    for group in circles({f: set(t) for f, t in folder_edges.items()}):
        failures.append("folder circle: " + " <-> ".join(f + "/" for f in group))
    for failure in failures:
        print(failure)
    if failures:
        return 1
    if "--graph" not in sys.argv:
        print("includes follow the folder rules; no include circle between modules or folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
