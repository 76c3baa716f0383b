#!/usr/bin/env python3
"""tools/mutable_globals.py BUILD_DIR [--list] - counts the mutable variables at namespace scope
of the programs' code, by folder.

Reads the object files of a build with debug information (RelWithDebInfo): every data object
in a writable section (.data, .bss and their thread-local forms; not .data.rel.ro) whose
declaration lies in a code folder, once per declaration (an inline variable of a header counts
once). Unit tests, benchmarks, program entries, test helpers and fuzz targets are left out, and
so are the compiler's own objects (vtables, guard variables) and the static variables inside
functions (counted apart). --list names each variable.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["base", "front", "select", "archive", "pack", "platform", "extract"]
WRITABLE = re.compile(r"^\.(data|bss|tdata|tbss)(\.|$)")
SKIP_OBJECT = re.compile(r"_(test|perftest|main)\.cpp\.o$|/tests/|/fuzz/|test_support")


def objects(build):
    for base, _, names in os.walk(build):
        for name in names:
            path = os.path.join(base, name)
            if name.endswith(".cpp.o") and not SKIP_OBJECT.search(path):
                yield path


def symbols(obj):
    out = subprocess.run(["nm", "-C", "-l", "-f", "sysv", "--defined-only", obj],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split("|")
        if len(parts) < 7:
            continue
        name, kind, section = parts[0].strip(), parts[3].strip(), parts[6]
        if kind not in ("OBJECT", "TLS"):
            continue
        section, _, where = section.partition("\t")
        if not WRITABLE.match(section.strip()) or section.startswith(".data.rel.ro"):
            continue
        if name.startswith(("guard variable", "vtable", "typeinfo", "DW.ref", "construction vtable")):
            continue
        yield name, where.strip()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else "build/check"
    found = {}
    for obj in objects(build):
        for name, where in symbols(obj):
            if where:
                source = os.path.relpath(where.rsplit(":", 1)[0], ROOT)
            else:   # no line known (a thread-local one): the object's own source
                source = re.sub(r"^.*?\.dir/", "", obj)[: -len(".o")]
                where = os.path.join(ROOT, source)
            folder = source.split("/", 1)[0]
            if folder not in FOLDERS:
                continue
            local = re.search(r"\)(\s*const)?::", name.replace("(anonymous namespace)", "")) is not None  # in a function
            found[(name, where)] = (folder, local, source)
    total = 0
    for folder in FOLDERS:
        names = sorted(n for (n, w), (f, local, _) in found.items() if f == folder and not local)
        locals_ = sorted(n for (n, w), (f, local, _) in found.items() if f == folder and local)
        total += len(names)
        print(f"{folder}/: {len(names)} at namespace scope, {len(locals_)} static in functions")
        if "--list" in sys.argv:
            for (n, w), (f, local, _) in sorted(found.items(), key=lambda i: i[0][1]):
                if f == folder:
                    print(f"    {'(in function) ' if local else ''}{n}  {os.path.relpath(w, ROOT)}")
    print(f"total: {total} at namespace scope")


if __name__ == "__main__":
    main()
