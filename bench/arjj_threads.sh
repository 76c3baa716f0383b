#!/usr/bin/env bash
# bench/arjj_threads.sh [ARJJ] [ROUNDS] [OTHER_ARJJ] - wall times of arjj t and arjj x with
# PLOV_THREADS 1 and 8, next to arj and 7z in the same run, on two archives made by `arj a -r
# -m1` (which every one of them reads): a source tree of about 30 MB in some 2,200 small files
# (the Python library's .py files and the C++ and Linux headers of this machine), and the
# benchmark corpus (bench/make_corpus.sh). OTHER_ARJJ (another build, say the one before a
# change) is timed alongside at both thread counts. The commands run in turn, round after round
# (A B C ... A B C ...), and each figure is the median of ROUNDS (default 7); x extracts into a
# new directory each time. The load average is printed before and after: the machine is shared.
# Not a CI test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arjj=$(realpath "${1:-$root/build/release/arjj}")
rounds=${2:-7}
other=${3:+$(realpath "$3")}
corpus=$root/build/bench/corpus
[ -f "$corpus/english.txt" ] || bash "$root/bench/make_corpus.sh" "$corpus" >/dev/null
data=$root/build/bench/arjj_threads
mkdir -p "$data"
if [ ! -d "$data/src" ]; then
    mkdir -p "$data/src/include"
    (cd "$(ls -d /usr/lib/python3.* | head -1)" && find . -name '*.py' -type f -print0 | tar --null -T - -cf -) | tar -xf - -C "$data/src"
    cp -r /usr/include/c++ /usr/include/linux "$data/src/include/"
fi
for a in src corpus; do
    if [ ! -f "$data/$a.arj" ]; then
        dir=$data/src
        [ "$a" = corpus ] && dir=$corpus
        (cd "$dir" && arj a -r -m1 -y "$data/$a.arj" >/dev/null)
    fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/arjj_threads.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The commands, by label: each is run in a fresh directory below $work (x writes there).
labels=()
commands=()
add() { labels+=("$1"); commands+=("$2"); }
for a in src corpus; do
    for t in 1 8; do
        add "$a arjj t  (threads $t)" "PLOV_THREADS=$t '$arjj' t '$data/$a.arj'"
        add "$a arjj x  (threads $t)" "PLOV_THREADS=$t '$arjj' x '$data/$a.arj' out/"
        if [ -n "$other" ]; then
            add "$a other t (threads $t)" "PLOV_THREADS=$t '$other' t '$data/$a.arj'"
            add "$a other x (threads $t)" "PLOV_THREADS=$t '$other' x '$data/$a.arj' out/"
        fi
    done
    add "$a arj t" "arj t '$data/$a.arj'"
    add "$a arj x" "arj x -y '$data/$a.arj' out/"
    add "$a 7z t" "7z t '$data/$a.arj'"
    add "$a 7z x" "7z x -y -oout '$data/$a.arj'"
done

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
    for i in "${!commands[@]}"; do
        d=$work/run$r.$i
        mkdir -p "$d"
        start=$(date +%s%N)
        (cd "$d" && eval "${commands[$i]}" >/dev/null 2>&1) || echo "failed: ${labels[$i]}" >&2
        end=$(date +%s%N)
        echo "$i $(( (end - start) / 1000 ))" >> "$work/times"
        rm -rf "$d"
    done
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!commands[@]}"; do
    median=$(awk -v i="$i" '$1 == i { print $2 }' "$work/times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    printf "%-28s %8.3f s\n" "${labels[$i]}" "$(awk -v m="$median" 'BEGIN { print m / 1e6 }')"
done
