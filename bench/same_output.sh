#!/usr/bin/env bash
# bench/same_output.sh OLD_PLOV NEW_PLOV [CORPUS_DIR] - checks that two plov binaries write
# byte-identical archives: the gate for a change that must not alter the compressed output
# (a faster search, encoder or parser). Not a CI test: it takes a few minutes.
#
# The input is the benchmark corpus (default build/bench/corpus, made by bench/make_corpus.sh)
# plus edge files: empty, 1 and 2 bytes, a long run of one byte, random bytes, text with
# CR/LF and Ctrl-Z, sizes around the window's 128 KB and its slide. Every file is put into one
# archive per run, so later entries also see the window bytes the earlier ones left behind.
# Runs: levels 1-9, each plain and with -md, -md1000, -mf, -t1, -t9, -jh25 and -jh65534.
# File times are fixed (touch -d), and a preloaded shim fixes the clock that the main header
# and the password modifier take, so the two binaries' archives can be compared with cmp.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD_PLOV NEW_PLOV [CORPUS_DIR]" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(realpath "${3:-$root/build/bench/corpus}")
[ -d "$corpus" ] || { echo "no corpus at $corpus: run bench/make_corpus.sh" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plov_same.XXXXXX")
trap 'rm -rf "$work"' EXIT

# time() answers one fixed moment: 2021-06-15 10:20:30 UTC.
cat > "$work/fixed_time.c" <<'EOF'
#include <time.h>
time_t time(time_t* t) { if (t) *t = 1623752430; return 1623752430; }
EOF
cc -shared -fPIC -O2 -o "$work/fixed_time.so" "$work/fixed_time.c"

in="$work/in"
mkdir -p "$in"
find "$corpus" -maxdepth 1 -type f -exec cp {} "$in/" \;
if [ -d "$corpus/tree" ]; then mkdir "$in/tree" && cp "$corpus"/tree/* "$in/tree/"; fi
python3 - "$in" <<'EOF'
import random, sys, os
d = sys.argv[1]
r = random.Random(7)
text = open("/usr/share/common-licenses/GPL-3", "rb").read()
def put(name, data): open(os.path.join(d, name), "wb").write(data)
put("e_empty", b"")
put("e_one", b"x")
put("e_two", b"yy")
put("e_run.bin", b"A" * 300000)
put("e_random.bin", bytes(r.getrandbits(8) for _ in range(300000)))
put("e_text.txt", (text * 6)[:200000])
put("e_crlf.txt", text[:70000].replace(b"\n", b"\r\n") + b"\x1aafter the end\n" + text[:5000])
# Around the window (131072) and its first slide (at most 260 bytes free at its end).
for size in (131071, 131072, 131073, 131072 + 65536 - 259, 400000):
    put(f"e_size{size}", bytes((text * 20)[i] ^ (i >> 12 & 3) for i in range(size)))
EOF
touch -d '2020-02-29 13:14:16' "$in"/* "$in"/tree/* 2>/dev/null || true

files=$(cd "$in" && ls -d e_* *.* 2>/dev/null | sort -u; [ -d "$in/tree" ] && ls -d tree/* | sort)
option_sets=("" "-md" "-md1000" "-mf" "-t1" "-t9" "-jh25" "-jh65534")

# make_archives BINARY OUTDIR: one archive per level and option set.
make_archives() {
    local bin=$1 out=$2 level opts name
    mkdir -p "$out"
    for level in 1 2 3 4 5 6 7 8 9; do
        for opts in "${option_sets[@]}"; do
            name="l${level}${opts//-/_}"
            mkdir -p "$out/$name"
            # shellcheck disable=SC2086
            (cd "$in" && LD_PRELOAD="$work/fixed_time.so" "$bin" a "$out/$name/ARCH" -mp$level $opts $files >/dev/null)
        done
    done
}

make_archives "$old" "$work/old" &
old_job=$!
make_archives "$new" "$work/new"
wait $old_job

count=0
failed=0
for a in "$work"/old/*/ARCH.arj; do
    b="$work/new/${a#"$work"/old/}"
    count=$((count + 1))
    if ! cmp -s "$a" "$b"; then
        echo "DIFFERENT: ${a#"$work"/old/} ($(cmp "$a" "$b" 2>&1 | head -1))"
        failed=$((failed + 1))
    fi
done
echo "$count archives of $(echo "$files" | wc -w) files compared, $failed different"
[ "$failed" -eq 0 ] && [ "$count" -eq 72 ]
