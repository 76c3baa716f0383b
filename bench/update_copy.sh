#!/usr/bin/env bash
# bench/update_copy.sh [PLOV] [PAIRS] - plov u of a 1 GB archive with one changed file against a
# durable copy of the same archive (dd bs=1M conv=fsync) in the same directory, in turns, PAIRS
# times (default 9). The archive holds 4000 files of 1 KB - 500 KB (half text, half random bytes),
# stored (-m0); before every update the changed file's time moves on, so each run replaces that
# one entry and copies the other 3999. Prints each pair and the medians; "speed vs dd" is dd's wall
# time over plov's (1.0: as fast as the copy). The scene lives in build/bench/update (about 2 GB on
# the disk of the checkout, not in /tmp, which may be memory). Not a CI test: it takes minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plov=$(realpath "${1:-$root/build/release/plov}")
pairs=${2:-9}
data=$root/build/bench/update
mkdir -p "$data"
if [ ! -f "$data/big.arj" ]; then
    rm -rf "$data/tree"
    python3 - "$data/tree" <<'EOF'
import os, random, sys
out = sys.argv[1]
rng = random.Random(13)
words = [bytes(rng.choice(b"etaoinshrdlucmfwyp") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
for i in range(4000):
    d = os.path.join(out, "d%02d" % (i // 200))
    os.makedirs(d, exist_ok=True)
    size = rng.randint(1024, 500 * 1024)
    if i % 2:
        body = rng.randbytes(size)
    else:
        body = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
    open(os.path.join(d, "f%04d" % i), "wb").write(body)
EOF
    (cd "$data" && "$plov" a -m0 -r -y big.arj tree >/dev/null)
fi
changed=$data/tree/d10/f2001
[ -f "$changed" ] || { echo "update_copy: $changed missing: remove $data/big.arj to rebuild" >&2; exit 1; }

stamp=$(date +%s)
times=$data/times
: >"$times"
for ((i = 0; i < pairs; i++)); do
    stamp=$((stamp + 2))
    touch -d "@$stamp" "$changed"
    (cd "$data" && /usr/bin/time -f "%e %U %S" -o "$data/t.plov" "$plov" u -r -y big.arj tree >/dev/null)
    (cd "$data" && /usr/bin/time -f "%e %U %S" -o "$data/t.dd" \
        dd if=big.arj of=copy.arj bs=1M conv=fsync status=none)
    read -r pw pu ps <"$data/t.plov"
    read -r dw du ds <"$data/t.dd"
    echo "$pw $pu $ps $dw $du $ds" >>"$times"
    printf 'pair %d: plov u %.2f s (sys %.2f), dd %.2f s (sys %.2f), speed vs dd %.2f\n' \
        "$((i + 1))" "$pw" "$ps" "$dw" "$ds" "$(echo "$dw / $pw" | bc -l)"
done
rm -f "$data/copy.arj"
awk '{ p[NR] = $1; d[NR] = $4; r[NR] = $4 / $1 }
    function med(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t } return a[int((n + 1) / 2)] }
    END { printf "medians of %d pairs: plov u %.2f s, dd %.2f s, speed vs dd %.2f\n", NR, med(p, NR), med(d, NR), med(r, NR) }' "$times"
