#!/usr/bin/env bash
# bench/threads.sh [PLOV] [REPEATS] - wall time, CPU time and peak memory of plov a at the
# default level with PLOV_THREADS 1, 2, 4 and 8, next to arj a -m1 in the same run, on three
# inputs: the benchmark corpus (bench/make_corpus.sh), a tree of 10 000 files of 2 KB cut from
# it, and one file of 300 MB (the corpus over and over, each copy with its bytes changed a
# little so that no copy is a match for the next). Each figure is the median of REPEATS runs
# (default 3; the large file is run once); the ratios are against 1 thread and against arj.
# Not a CI test: it takes minutes. INPUTS_ONLY=1 makes the inputs and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plov=$(realpath "${1:-$root/build/release/plov}")
repeats=${2:-3}
corpus=$root/build/bench/corpus
[ -d "$corpus" ] || bash "$root/bench/make_corpus.sh" "$corpus" >/dev/null
data=$root/build/bench/threads
mkdir -p "$data"
if [ ! -d "$data/tree10k" ]; then
    python3 - "$corpus" "$data/tree10k" <<'EOF'
import os, sys
src, out = sys.argv[1], sys.argv[2]
text = b"".join(open(os.path.join(src, n), "rb").read() for n in ("english.txt", "headers.h"))
for i in range(10000):
    d = os.path.join(out, "d%02d" % (i // 500))
    os.makedirs(d, exist_ok=True)
    at = (i * 7919) % (len(text) - 2048)
    open(os.path.join(d, "f%05d.txt" % i), "wb").write(text[at:at + 2048])
EOF
fi
if [ ! -f "$data/big.bin" ]; then
    python3 - "$corpus" "$data/big.bin" <<'EOF'
import os, sys
src, out = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(src) if os.path.isfile(os.path.join(src, n)))
chunk = b"".join(open(os.path.join(src, n), "rb").read() for n in names)
with open(out, "wb") as f:
    written, k = 0, 0
    while written < 300 * 2**20:
        piece = bytes((b + k) & 0xFF for b in chunk[:4096]) + chunk[4096:]
        f.write(piece[: 300 * 2**20 - written])
        written += len(piece)
        k += 1
EOF
fi

[ "${INPUTS_ONLY:-}" = 1 ] && exit 0   # bench/tables.sh: the inputs alone

work=$(mktemp -d "${TMPDIR:-/tmp}/plov_threads.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure DIR COMMAND...: the medians of wall, user+sys seconds and peak KB over the repeats.
measure() {
    local dir=$1; shift
    local i
    for ((i = 0; i < repeats; i++)); do
        rm -f "$work"/out.arj "$work"/OUT.ARJ
        (cd "$dir" && /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>&1) || true
        cat "$work/time"
    done | awk '{ w[NR] = $1; c[NR] = $2 + $3; m[NR] = $4 }
        function med(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
            if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t } return a[int((n + 1) / 2)] }
        END { printf "%.2f %.2f %d\n", med(w, NR), med(c, NR), med(m, NR) }'
}

run_input() {
    local label=$1 dir=$2; shift 2
    echo "== $label"
    read -r aw ac am < <(measure "$dir" arj a -m1 -y "$work/out.arj" "$@")
    printf "%-10s wall %7.2f s  cpu %7.2f s  peak %7d KB\n" "arj -m1" "$aw" "$ac" "$am"
    local base=""
    for t in 1 2 4 8; do
        export PLOV_THREADS=$t
        read -r w c m < <(measure "$dir" "$plov" a "$work/out.arj" "$@")
        [ -n "$base" ] || base=$w
        printf "%-10s wall %7.2f s  cpu %7.2f s  peak %7d KB  speed-up %5.2f  wall vs arj %5.2f\n" \
            "$t threads" "$w" "$c" "$m" "$(echo "$base / $w" | bc -l)" "$(echo "$w / $aw" | bc -l)"
    done
}

run_input "bench corpus" "$corpus" -r
run_input "10k files of 2 KB" "$data/tree10k" -r
repeats=1   # the large file takes long enough for one run to tell
run_input "one file of 300 MB" "$data" big.bin
