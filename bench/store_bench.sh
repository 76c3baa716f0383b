#!/usr/bin/env bash
# bench/store_bench.sh - storing is I/O bound: plov a -mp0 should keep up with arj a -m0.
# Builds a tree of many files of mixed sizes, stores it with both programs in the same run
# (fastest of several rounds each, so a cold cache or a busy neighbour weighs little) and
# prints both times and the ratio plov / arj (below 1.0: plov is faster).
#
# usage: bench/store_bench.sh [path-to-plov] [files] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."

plov=${1:-}
if [ -z "$plov" ]; then
  for candidate in build/release/plov build/check/plov build/plov; do
    [ -x "$candidate" ] && { plov=$candidate; break; }
  done
fi
[ -n "$plov" ] && [ -x "$plov" ] || { echo "plov not built (give its path)" >&2; exit 2; }
plov=$(realpath "$plov")
command -v arj >/dev/null || { echo "arj is not installed" >&2; exit 2; }
files=${2:-3000}
rounds=${3:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/store_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"

# Deterministic contents: slices of one random pool; sizes 0 to 48 KiB, every tenth file
# larger (up to 400 KiB), spread over 50 directories two levels deep.
head -c $((512 * 1024)) /dev/urandom >"$work/pool"
awk -v n="$files" 'BEGIN {
  srand(4);
  for (i = 0; i < n; i++) {
    size = (i % 10 == 9) ? int(rand() * 409600) : int(rand() * 49152);
    printf "d%02d/s%d/f%05d.dat %d %d\n", i % 50, i % 3, i, size, int(rand() * 100000);
  }
}' | while read -r name size offset; do
  mkdir -p "$work/tree/$(dirname "$name")"
  dd if="$work/pool" of="$work/tree/$name" bs=64K iflag=skip_bytes,count_bytes \
     skip="$offset" count="$size" status=none
done
total=$(find "$work/tree" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }')

now() { date +%s.%N; }
# timed ARCHIVE COMMAND...: wall time of one run into a fresh ARCHIVE, from inside the tree.
timed() {
  local archive=$1 start end
  shift
  rm -f "$archive"
  start=$(now)
  (cd "$work/tree" && "$@" >/dev/null 2>&1) || { echo "failed: $*" >&2; exit 1; }
  end=$(now)
  echo "$end - $start" | bc -l
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# The two programs take turns, so that a change in the machine's load hits both alike.
plov_time="" arj_time=""
for _ in $(seq "$rounds"); do
  plov_time=$(min "$plov_time" "$(timed "$work/out.plov.arj" "$plov" a -mp0 -r -y "$work/out.plov.arj")")
  arj_time=$(min "$arj_time" "$(timed "$work/out.arj.arj" arj a -m0 -r -y "$work/out.arj.arj")")
done
plov_size=$(stat -c %s "$work/out.plov.arj")
arj_size=$(stat -c %s "$work/out.arj.arj")

printf 'tree: %d files, %d bytes\n' "$files" "$total"
printf 'plov a -mp0: %.3f s (archive %d bytes)\n' "$plov_time" "$plov_size"
printf 'arj a -m0:   %.3f s (archive %d bytes)\n' "$arj_time" "$arj_size"
printf 'ratio plov/arj: %.2f\n' "$(echo "$plov_time / $arj_time" | bc -l)"
