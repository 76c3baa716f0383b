#!/usr/bin/env bash
# bench/tables.sh BEFORE_PLOV AFTER_PLOV [ROUNDS] - whole-process wall times of two builds of plov
# side by side with the peers, in interleaved rounds (each round runs every command once, in
# turn), medians of ROUNDS (default 5): plov a on 1, 2, 4, 8 and 15 threads, pigz -6 of a tar of
# the input on 1 and 15 threads, 7z's zip at -mx5 and arj a -m1, on the 10 000 files of 2 KB of
# bench/threads.sh, a source tree (about 30 MB of headers), a file of 60 MB and the 300 MB file;
# then plov u of one changed file against a durable copy (dd bs=1M conv=fsync) on an archive of
# 100 000 small entries and on one of 3 677 entries (340 MB, stored). The machine's load is
# printed before and after. Not a CI test: it takes many minutes and about 2 GB of disk.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
rounds=${3:-5}
data=$root/build/bench
INPUTS_ONLY=1 bash "$root/bench/threads.sh" "$after"   # the corpus, tree10k and big.bin
[ -d "$data/threads/tree10k" ] && [ -f "$data/threads/big.bin" ] || { echo "tables: inputs missing" >&2; exit 1; }
if [ ! -d "$data/src" ]; then
    mkdir -p "$data/src"
    (cd /usr/include && find . -type f | sort | head -2600 | tar -cf - -T -) | tar -xf - -C "$data/src"
fi
[ -f "$data/big60.bin" ] || head -c 62914560 "$data/threads/big.bin" >"$data/big60.bin"
mkdir -p "$data/one60" "$data/one300"
ln -f "$data/big60.bin" "$data/one60/big60.bin"
ln -f "$data/threads/big.bin" "$data/one300/big.bin"
work=$(mktemp -d "$data/tables.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "load before: $(uptime)"

# table LABEL DIR: the rows of one input.
table() {
    local label=$1 dir=$2
    local -a names cmds
    for build in before after; do
        local p=$before; [ $build = after ] && p=$after
        for t in 1 2 4 8 15; do
            names+=("plov-$build-$t")
            cmds+=("cd '$dir' && PLOV_THREADS=$t '$p' a -r -y '$work/out.arj' >/dev/null")
        done
    done
    names+=("pigz-1" "pigz-15" "7z-zip-mx5" "arj-m1")
    cmds+=("cd '$dir' && tar -cf - . | pigz -6 -p 1 >'$work/out.tgz'"
           "cd '$dir' && tar -cf - . | pigz -6 -p 15 >'$work/out.tgz'"
           "cd '$dir' && 7z a -tzip -mx5 '$work/out.zip' . >/dev/null"
           "cd '$dir' && arj a -m1 -r -y '$work/arj.arj' >/dev/null")
    : >"$work/times"
    for ((r = 0; r < rounds; r++)); do
        for i in "${!cmds[@]}"; do
            rm -f "$work/out.arj" "$work/out.tgz" "$work/out.zip" "$work/arj.arj"
            /usr/bin/time -f "${names[$i]} %e" -a -o "$work/times" sh -c "${cmds[$i]}" || true
        done
    done
    echo "== $label (medians of $rounds, seconds)"
    awk '{ v[$1] = v[$1] " " $2 } END { for (k in v) print k, v[k] }' "$work/times" | sort | while read -r k rest; do
        echo "$k $(echo "$rest" | tr ' ' '\n' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
    done
}

table "10 000 files of 2 KB" "$data/threads/tree10k"
table "source tree" "$data/src"
table "a file of 60 MB" "$data/one60"
rounds=3 table "the file of 300 MB" "$data/one300"

# The updates: each run makes the one file newer and replaces its entry.
upd=$data/upd
if [ ! -f "$upd/a100k.arj" ]; then
    python3 - "$upd" <<'PY'
import os, random, sys
out = sys.argv[1]
rng = random.Random(5)
words = [bytes(rng.choice(b"etaoinshrdlucmfwyp") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
for i in range(100000):
    d = os.path.join(out, "t100k/d%03d" % (i // 1000))
    if i % 1000 == 0: os.makedirs(d, exist_ok=True)
    size = rng.randint(50, 1500)
    open(os.path.join(d, "f%05d" % i), "wb").write(b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size])
for i in range(3677):
    d = os.path.join(out, "t3677/d%02d" % (i // 200))
    os.makedirs(d, exist_ok=True)
    size = rng.randint(1024, 184 * 1024)
    body = rng.randbytes(size) if i % 2 else b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
    open(os.path.join(d, "f%04d" % i), "wb").write(body)
PY
    (cd "$upd" && "$after" a -r -y a100k.arj t100k >/dev/null && "$after" a -r -y -m0 a3677.arj t3677 >/dev/null)
fi
stamp=1800000000
for pair in "a100k t100k/d050/f50000" "a3677 t3677/d10/f2001"; do
    read -r arch file <<<"$pair"
    cp "$upd/$arch.arj" "$work/b.arj"
    cp "$upd/$arch.arj" "$work/a.arj"
    : >"$work/times"
    for ((r = 0; r < rounds + 2; r++)); do
        for build in before after dd; do
            stamp=$((stamp + 2))
            touch -d "@$stamp" "$upd/$file"
            case $build in
            before) /usr/bin/time -f "u-before %e" -a -o "$work/times" sh -c "cd '$upd' && '$before' u -y '$work/b.arj' $file >/dev/null" ;;
            after) /usr/bin/time -f "u-after %e" -a -o "$work/times" sh -c "cd '$upd' && '$after' u -y '$work/a.arj' $file >/dev/null" ;;
            dd) /usr/bin/time -f "dd %e" -a -o "$work/times" dd if="$work/a.arj" of="$work/copy.arj" bs=1M conv=fsync status=none ;;
            esac
        done
    done
    echo "== plov u of one file in $arch.arj ($(stat -c %s "$work/a.arj") bytes; medians of $((rounds + 2)), seconds)"
    awk '{ v[$1] = v[$1] " " $2 } END { for (k in v) print k, v[k] }' "$work/times" | sort | while read -r k rest; do
        echo "$k $(echo "$rest" | tr ' ' '\n' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
    done
done
echo "load after: $(uptime)"
