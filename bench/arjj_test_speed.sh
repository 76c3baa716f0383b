#!/usr/bin/env bash
# Speed of `arjj t` against `arj t` and `7z t` on the same archive, made by `arj a -m1` over a
# corpus of a few MB (text, C headers, a binary). Every tool tests the archive ROUNDS times in
# turn; the fastest time of each counts, and the ratios are taken within this one run.
# Usage: bench/arjj_test_speed.sh [build dir with arjj, default build/release] [rounds, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-5}
arjj=$build/arjj
[ -x "$arjj" ] || { echo "no $arjj: build first (tools/build.sh)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
# Text: generated prose with a small vocabulary (deterministic).
awk 'BEGIN { srand(1); split("the archive header window match literal distance block of and to in is a file entry table code length", w, " ");
             for (i = 0; i < 1000000; i++) printf "%s%s", w[int(rand() * 20) + 1], (rand() < 0.1 ? "\n" : " ") }' \
  > "$work/corpus/text.txt"
# Headers: the system's C headers, concatenated up to 2 MB.
find /usr/include -name '*.h' -type f 2>/dev/null | sort | xargs cat 2>/dev/null | head -c 2000000 \
  > "$work/corpus/headers.h" || true
# A binary: this build's own program.
cp "$arjj" "$work/corpus/arjj.bin"
(cd "$work/corpus" && arj a -m1 -y ../bench.arj text.txt headers.h arjj.bin >/dev/null)
size=$(du -cb "$work"/corpus/* | tail -1 | cut -f1)
echo "corpus: $size bytes in 3 files; archive: $(stat -c %s "$work/bench.arj") bytes (arj -m1)"

now() { date +%s.%N; }
best() {   # best <name> <command...>: fastest of $rounds runs, in seconds
  local name=$1; shift
  local fastest=""
  for _ in $(seq "$rounds"); do
    local start end t
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "$name failed" >&2; exit 1; }
    end=$(now)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$fastest" ] || awk -v t="$t" -v f="$fastest" 'BEGIN { exit !(t < f) }'; then fastest=$t; fi
  done
  echo "$fastest"
}

t_arjj=$(best arjj "$arjj" t "$work/bench.arj")
t_arj=$(best arj arj t "$work/bench.arj")
t_7z=$(best 7z 7z t "$work/bench.arj")
awk -v j="$t_arjj" -v a="$t_arj" -v z="$t_7z" 'BEGIN {
  printf "arjj t: %.3f s\narj t:  %.3f s  (arjj is %.2f times as fast)\n7z t:   %.3f s  (arjj is %.2f times as fast)\n", j, a, a / j, z, z / j }'
