#!/usr/bin/env bash
# Speed of `arjj t` against `arj t` and `7z t` on the same archive, made by `arj a -m1` over the
# text, the headers and the binary of the benchmark corpus (a few MB each). Every tool tests the archive ROUNDS times in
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
# The benchmark corpus (bench/make_corpus.sh): its text, its headers and its binary.
corpus=build/bench/corpus
[ -f "$corpus/english.txt" ] || bash bench/make_corpus.sh "$corpus" >/dev/null
mkdir "$work/corpus"
cp "$corpus/english.txt" "$corpus/headers.h" "$corpus/binary.elf" "$work/corpus/"
(cd "$work/corpus" && arj a -m1 -y ../bench.arj english.txt headers.h binary.elf >/dev/null)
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
