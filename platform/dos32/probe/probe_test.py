#!/usr/bin/env python3
"""platform/dos32/probe/probe_test.py DOS_BUILD_DIR - runs PROBE.EXE and MEMFREE.COM of the
DOS build in DOSBox (headless, one start for every run) and checks what the loader, the C
library and the C++ runtime must do: every check of the probe, a processor exception and an
out-of-memory ending with their message and exit code, a child started through EXEC with its
exit code, and nothing left behind: after every way out the extended memory and the break
vectors are as they were before (MEMFREE.COM reports them). When PLOV386.EXE and ARJJ.EXE are
there too, they start on the same loader: the banner, the version, and MEMFREE.COM as the
external program of PLOV386.EXE (what a child of it finds). And no program holds an
instruction the 80386 lacks (endbr32, cmov, bswap, xadd, cmpxchg, ...): DOSBox runs most of
them, so only the disassembly shows one that a run happens not to reach."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CONFIG = """[sdl]
output=surface
[dosbox]
memsize=63
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
xms=true
ems=false
umb=true
"""


def ladder(tag):
    """Batch lines that write the exit code of the last program to TAG.TXT: DOSBox's shell has
    no %ERRORLEVEL%, so IF ERRORLEVEL from 255 down finds it."""
    lines = [f"IF ERRORLEVEL {n} GOTO {tag}_{n}" for n in range(255, -1, -1)]
    for n in range(255, -1, -1):
        lines += [f":{tag}_{n}", f"echo {n}> {tag}.TXT", f"GOTO {tag}_E"]
    return lines + [f":{tag}_E"]


NOT_ON_A_386 = re.compile(r"^(endbr32|cmov[a-z]+|fcmov[a-z]+|f(u)?comip?|bswap|xadd[bwl]?|"
                          r"cmpxchg[a-z0-9]*|rdtsc|rdmsr|wrmsr|cpuid|invd|wbinvd|invlpg|rsm|"
                          r"sysenter|sysexit|syscall|sysret|pause|emms|fxsave|fxrstor|"
                          r"ldmxcsr|stmxcsr|prefetch[a-z0-9]*|[ls]?fence|movnti|clflush)$")
PREFIXES = {"lock", "rep", "repz", "repe", "repnz", "repne", "data16", "addr16", "data32",
            "addr32", "cs", "ds", "es", "fs", "gs", "ss", "notrack", "bnd"}


def instructions_beyond_the_386(build, names):
    """What the linked images (NAME.EXE.elf beside each .EXE) hold that a 386 cannot run;
    ud2 is left out: it is undefined on every processor, a trap on purpose."""
    found = []
    objdump = shutil.which("objdump")
    for name in names:
        elf = os.path.join(build, name + ".elf")
        if not objdump or not os.path.exists(elf):
            continue
        listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf], capture_output=True,
                                 text=True, check=True).stdout
        for line in listing.splitlines():
            parts = line.split("\t")
            if len(parts) >= 2 and parts[0].strip().endswith(":"):
                words = [w for w in parts[1].split() if w not in PREFIXES]
                mnemonic = words[0] if words else ""
                # MMX and SSE: any use of their registers
                if NOT_ON_A_386.match(mnemonic) or re.search(r"%x?mm[0-9]", parts[1]):
                    found.append(f"{name}: {line.strip()}")
    return found


def main():
    build = sys.argv[1]
    if not shutil.which("dosbox"):
        print("dosbox is not installed (bash tools/install-deps.sh dos)")
        return 1
    work = tempfile.mkdtemp(prefix="dosx_probe_")
    try:
        for name in ("PROBE.EXE", "MEMFREE.COM"):
            shutil.copy(os.path.join(build, name), work)
        programs = all(os.path.exists(os.path.join(build, name)) for name in ("PLOV386.EXE", "ARJJ.EXE"))
        if programs:
            for name in ("PLOV386.EXE", "ARJJ.EXE"):
                shutil.copy(os.path.join(build, name), work)
        runs = [
            ("BEFORE", "MEMFREE"),
            ("CHECKS", 'PROBE ONE "two words" "a\\"b\\"" c\\d'),
            ("AFTER1", "MEMFREE"),
            ("FAULT", "PROBE fault"),
            ("AFTER2", "MEMFREE"),
            ("DIVIDE", "PROBE divide"),
            ("MEMORY", "PROBE memory"),
            ("AFTER3", "MEMFREE"),
            ("UNCAUGHT", "PROBE uncaught"),
            ("EXIT", "PROBE exit"),
            ("CHILD", "PROBE child"),
            ("AFTER4", "MEMFREE"),
        ]
        if programs:
            runs += [
                ("BANNER", "PLOV386 h"),
                ("VERSION", "ARJJ --version"),
                ("PLOVKID", "PLOV386 l NONE.ARJ -maMEMFREE.COM"),
                ("AFTER5", "MEMFREE"),
            ]
        lines = ["@echo off", "set PROBEVAR=hello"]
        for tag, command in runs:
            if tag == "MEMORY":
                lines.append("set PLOV386_XMS=4096")
            lines.append(f"{command} > {tag}.OUT")
            lines += ladder(tag)
            if tag == "MEMORY":
                lines.append("set PLOV386_XMS=")
        lines.append("exit")
        with open(os.path.join(work, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(work, "dosbox.conf"), "w") as f:
            f.write(CONFIG)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        subprocess.run(["dosbox", "-conf", "dosbox.conf", "-c", f"mount c {work}", "-c", "c:",
                        "-c", "RUN.BAT"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=False)

        def result(tag):
            out_path = os.path.join(work, f"{tag}.OUT")
            code_path = os.path.join(work, f"{tag}.TXT")
            out = open(out_path, errors="replace").read() if os.path.exists(out_path) else ""
            code = int(open(code_path).read().strip()) if os.path.exists(code_path) else None
            return out.replace("\r", ""), code

        failed = []

        def expect(tag, ok, what):
            out, code = result(tag)
            if not ok(out, code):
                failed.append(f"{tag}: {what}\n  exit code {code}, output:\n  " + out.replace("\n", "\n  "))

        expect("CHECKS", lambda o, c: c == 0 and "FAIL" not in o and o.count("ok ") >= 14,
               "every check passes")
        expect("FAULT", lambda o, c: c == 2 and re.search(
            r"processor exception 0Dh at EIP=[0-9A-F]{8}, error code 1234", o),
            "a general protection fault is reported with its address and error code, exit 2")
        expect("DIVIDE", lambda o, c: c == 2 and "processor exception 00h" in o,
               "a division by zero is reported, exit 2")
        expect("MEMORY", lambda o, c: c == 8 and "out of memory" in o,
               "operator new fails within PLOV386_XMS: message and exit 8")
        expect("UNCAUGHT", lambda o, c: c == 2 and "throwing" in o,
               "an exception nobody catches ends in abort with exit code 2")
        expect("EXIT", lambda o, c: c == 5 and "atexit handler ran" in o,
               "exit() runs the atexit handlers and returns its code")
        expect("CHILD", lambda o, c: c == 0 and "child exit code 7" in o
               and re.search(r"conventional memory free: +\d+ bytes", o),
               "the child runs through EXEC and its exit code comes back")
        if programs:
            expect("BANNER", lambda o, c: c == 0 and o.startswith("PLOV-386p 0.15 alpha, Apr 7 1995\n"),
                   "PLOV386.EXE starts and shows its banner and help")
            expect("VERSION", lambda o, c: c == 0 and "arjj" in o, "ARJJ.EXE starts")
            expect("PLOVKID", lambda o, c: c == 7 and "conventional memory free" in o,
                   "PLOV386.EXE hands the command line to its external program and passes on its code")
        beyond = instructions_beyond_the_386(
            build, ["PROBE.EXE"] + (["PLOV386.EXE", "ARJJ.EXE"] if programs else []))
        if beyond:
            failed.append("instructions a 386 cannot run:\n  " + "\n  ".join(beyond[:20]))
        before, _ = result("BEFORE")
        if "extended memory free" not in before:
            failed.append("BEFORE: MEMFREE.COM reports nothing:\n" + before)
        for tag in ("AFTER1", "AFTER2", "AFTER3", "AFTER4") + (("AFTER5",) if programs else ()):
            after, _ = result(tag)
            if after != before:
                failed.append(f"{tag}: memory or vectors differ from before the runs:\n"
                              f"before:\n{before}after:\n{after}")
        for tag, what in (("BEFORE", "at the prompt"), ("CHILD", "in a child of PROBE.EXE"),
                          ("PLOVKID", "in a child of PLOV386.EXE")):
            for line in result(tag)[0].splitlines():
                if "memory free" in line:
                    print(f"{what}: {line}")
        if failed:
            print("\n".join(failed))
            return 1
        print("all DOS extender checks passed")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
