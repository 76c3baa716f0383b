#!/usr/bin/env bash
# bench/fault_campaign.sh [BUILD_DIR] - runs plov and arjj into failures on purpose and checks
# that nothing is lost: a full disk at every size between "the old archive barely fits" and
# "everything fits", a failing write, fsync, rename, close, fchmod or fstat at every call the
# run makes, signals at random moments, and files to add swapped under the run at random
# moments (for a FIFO, a link to /dev/zero, a directory, removed, growing as it is read).
# Prints tried / survived per kind and keeps what did not survive in a log. Not a CI test: it
# takes a few minutes, and needs root (tmpfs mounts) and strace.
#
# A run survives when, whatever its exit code:
#   - the archive is byte for byte the old one, or a complete new one that arjj tests clean and
#     that holds every old and every new entry; exit 0 only with the complete new one;
#   - a file to add may be missing only when the run named it ("Can't find/open/read NAME")
#     and ended with exit 1;
#   - no temporary archive is left, unless the output names it as kept;
#   - with m, every file gone from the disk is in the archive on disk;
#   - arjj leaves no temporary file and every file it replaced is whole, old or new;
#   - with a swapped file: the run ends within 30 s and holds at most 200 MB; the archive holds
#     every other file; the swapped file is in it whole (as it was) or, with exit 1, not at
#     all (growing: as far as it was read, with exit 1).
#
# Archives past 4 GiB (part "large"): an old archive of 4.4 GB (two sparse files of 2.2 GB
# stored, a small entry behind 4 GiB), kept sparse, updated (u, m) and deleted from (arjj d) into
# a full disk at points around the 4 GiB line, a failing write at the writes around it, every
# failing fsync and rename and the last closes, and signals spread over the run. Each such run
# writes up to 4.4 GB: they take several minutes and need about 10 GB free beside the work
# directory (and 6 GB of memory for the full-disk runs, on tmpfs).
# Environment: CAMPAIGN_SIGNALS (default 300) signal runs per program, CAMPAIGN_SWAPS (default
# 60) runs per kind of swap, CAMPAIGN_LARGE_SIGNALS (default 6) signal runs per command on the
# large archive, CAMPAIGN_PARTS (default "disk inject signals swap large") the parts to run,
# CAMPAIGN_SEED.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/check}")
plov=$build/plov
arjj=$build/arjj
[ -x "$plov" ] && [ -x "$arjj" ] || { echo "no plov and arjj in $build: build them first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root, for the tmpfs mounts of the full-disk runs" >&2; exit 2; }
command -v strace >/dev/null || { echo "needs strace (tools/install-deps.sh installs it)" >&2; exit 2; }
RANDOM=${CAMPAIGN_SEED:-14}
signalRuns=${CAMPAIGN_SIGNALS:-300}
swapRuns=${CAMPAIGN_SWAPS:-60}
largeSignalRuns=${CAMPAIGN_LARGE_SIGNALS:-6}
parts=" ${CAMPAIGN_PARTS:-disk inject signals swap large} "
part() { [[ $parts == *" $1 "* ]]; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plov_faults.XXXXXX")
log=$root/build/fault_campaign.log
mkdir -p "$(dirname "$log")"
: > "$log"
mounted=""
cleanup() {
  # A subshell signalled before it has started its command runs this trap too (bash does so):
  # only the script itself cleans up.
  [ "$BASHPID" = "$$" ] || return 0
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

declare -A tried survived
note() {   # kind, verdict (0 survived), details
  tried[$1]=$(( ${tried[$1]:-0} + 1 ))
  if [ "$2" -eq 0 ]; then
    survived[$1]=$(( ${survived[$1]:-0} + 1 ))
  else
    echo "[$1] $3" >> "$log"
  fi
}

# --- the material: an old archive, files to add ------------------------------------------
src=$work/src
mkdir -p "$src/in"
head -c 300000 /dev/urandom > "$src/old1"
base64 -w 76 < /dev/urandom | head -c 400000 > "$src/old2"
echo "a small old file" > "$src/old3"
(cd "$src" && "$plov" a -y base old1 old2 old3 >/dev/null) || { echo "cannot make the old archive" >&2; exit 1; }
cp "$src/base.arj" "$work/base.arj"
head -c 900000 /dev/urandom > "$src/in/n1"
base64 -w 76 < /dev/urandom | head -c 1200000 > "$src/in/n2"
for i in 3 4 5 6; do head -c $((i * 7000)) /dev/urandom > "$src/in/n$i"; done
newNames="in/n1 in/n2 in/n3 in/n4 in/n5 in/n6"
allNames="old1 old2 old3 $newNames"

# A fresh scene in $1: the old archive and a copy of the files to add.
scene() {
  rm -rf "$1"; mkdir -p "$1"
  cp "$work/base.arj" "$1/arch.arj"
  cp -r "$src/in" "$1/in"
}

# Judges the run of plov in scene $1 (archive $2), exit code $3, output in $4, command $5.
judge() {
  local dir=$1 archive=$2 code=$3 out=$4 command=$5 why=""
  local temps
  temps=$(find "$(dirname "$archive")" -maxdepth 1 -iname 'ARJTEMP.$*' | wc -l)
  if [ "$temps" -gt 0 ] && ! grep -q "kept as" "$out"; then why="a temporary archive left behind"; fi
  if cmp -s "$archive" "$work/base.arj"; then
    [ "$code" -eq 0 ] && why="exit 0 with the old archive"
  elif [ -f "$archive" ]; then
    local test
    test=$("$arjj" t "$archive" 2>&1)
    if [ $? -ne 0 ]; then
      why="the archive does not test clean: $(echo "$test" | tail -2 | tr '\n' ' ')"
    else
      for name in $allNames; do
        grep -q "Testing    $name " <<<"$test" && continue
        # A file to add that the run could not look up, open or read is left out, named as an
        # error, and the run ends with exit 1: the rest of the archive is what counts then.
        if [ "$code" -eq 1 ] && [[ " $newNames " == *" $name "* ]] &&
           grep -q -E "^Can't (find|open|read) $name(:|\$)" "$out"; then
          continue
        fi
        why="$name missing from the archive"; break
      done
    fi
  else
    why="the archive is gone"
  fi
  if [ "$command" = m ]; then
    for name in $newNames; do
      if [ ! -e "$dir/$name" ] && ! "$arjj" t "$archive" 2>/dev/null | grep -q "Testing    $name .*OK"; then
        why="$why; $name deleted and not in the archive"
      fi
    done
  fi
  [ -z "$why" ] && return 0
  echo "exit $code: $why ($(tail -1 "$out"))"
  return 1
}

runPlov() {   # kind, scene dir, archive, command, [wrapper...]
  local kind=$1 dir=$2 archive=$3 command=$4
  shift 4
  local out=$work/out.txt
  (cd "$dir" && "$@" "$plov" "$command" -y "$archive" in/n1 in/n2 in/n3 in/n4 in/n5 in/n6) > "$out" 2>&1
  local code=$?
  local verdict
  verdict=$(judge "$dir" "$archive" "$code" "$out" "$command")
  note "$kind" $? "$command $*: $verdict"
}

# --- full disk: every size from "the old archive fits" to "the new one fits twice" ------------
disk=$work/disk
mkdir -p "$disk"
if ! part disk; then
  :
elif echo "full disk ..." && mount -t tmpfs -o size=16m tmpfs "$disk" 2>/dev/null; then
  umount "$disk"
  baseSize=$(stat -c %s "$work/base.arj")
  for command in a m u; do
    for step in $(seq 0 35); do
      size=$(( baseSize + 8192 + step * 100000 ))
      mount -t tmpfs -o size=$size tmpfs "$disk" && mounted=$disk
      scene "$work/s"
      cp "$work/base.arj" "$disk/arch.arj"
      runPlov "full disk" "$work/s" "$disk/arch.arj" "$command"
      umount "$disk"; mounted=""
    done
  done
else
  echo "  tmpfs cannot be mounted here: skipped"
fi

# --- a failing system call at each of its calls ------------------------------------------------
inject() {   # kind, syscalls, errno
  local kind=$1 calls=$2 error=$3
  for command in a m; do
    scene "$work/s"
    (cd "$work/s" && strace -f -qq -o "$work/trace" -e trace="$calls" "$plov" "$command" -y arch.arj $newNames) >/dev/null 2>&1
    local count
    count=$(grep -c . "$work/trace")
    for n in $(seq 1 "$count"); do
      scene "$work/s"
      runPlov "$kind" "$work/s" "$work/s/arch.arj" "$command" \
        strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls:error=$error:when=$n"
    done
  done
}
if part inject; then
  echo "injected failures ..."
  inject "failing write" write ENOSPC
  inject "failing fsync" fsync,fdatasync EIO
  inject "failing rename" rename,renameat,renameat2 EIO
  inject "failing close" close EIO
  inject "failing fchmod" fchmod EIO
  inject "failing fstat" fstat,newfstatat EIO
fi

# --- signals at random moments ---------------------------------------------------------------
signals=(INT TERM HUP QUIT)
seconds() { printf '%d.%06d' $(( $1 / 1000000 )) $(( $1 % 1000000 )); }
if part signals; then
echo "signals ..."
scene "$work/s"
start=$(date +%s%N)
(cd "$work/s" && "$plov" a -y arch.arj $newNames >/dev/null 2>&1)
plovMicros=$(( ($(date +%s%N) - start) / 1000 ))
for i in $(seq 1 "$signalRuns"); do
  sig=${signals[$((RANDOM % 4))]}
  delay=$(( RANDOM * 32768 + RANDOM ))
  delay=$(( delay % (plovMicros + plovMicros / 5 + 1) ))
  scene "$work/s"
  out=$work/out.txt
  # A background job of a script starts with SIGINT and SIGQUIT ignored: give them back.
  (cd "$work/s" && exec env --default-signal "$plov" m -y arch.arj $newNames > "$out" 2>&1) &
  pid=$!
  sleep "$(seconds "$delay")"
  kill -s "$sig" "$pid" 2>/dev/null
  { wait "$pid"; } 2>/dev/null
  code=$?
  verdict=$(judge "$work/s" "$work/s/arch.arj" "$code" "$out" m)
  note "plov signal $sig" $? "after ${delay} us: $verdict"
done

# arjj extracting over existing files: each is whole afterwards, old or new; no temporary file.
mkdir -p "$work/x"
start=$(date +%s%N)
"$arjj" x -y "$work/base.arj" "$work/x/" >/dev/null 2>&1
arjjMicros=$(( ($(date +%s%N) - start) / 1000 ))
for i in $(seq 1 "$signalRuns"); do
  sig=${signals[$((RANDOM % 4))]}
  delay=$(( (RANDOM * 32768 + RANDOM) % (arjjMicros + arjjMicros / 5 + 1) ))
  rm -rf "$work/x"; mkdir -p "$work/x"
  for name in old1 old2 old3; do echo "the file that was there" > "$work/x/$name"; done
  env --default-signal "$arjj" x -y "$work/base.arj" "$work/x/" >/dev/null 2>&1 &
  pid=$!
  sleep "$(seconds "$delay")"
  kill -s "$sig" "$pid" 2>/dev/null
  { wait "$pid"; } 2>/dev/null
  why=""
  ls -a "$work/x" | grep -q '^\.arjj' && why="a temporary file left behind"
  for name in old1 old2 old3; do
    if ! cmp -s "$work/x/$name" "$src/$name" && [ "$(cat "$work/x/$name")" != "the file that was there" ]; then
      why="$why; $name is neither the old nor the new file"
    fi
  done
  note "arjj signal $sig" "$([ -z "$why" ] && echo 0 || echo 1)" "after ${delay} us: $why"
done
fi

# --- a file to add swapped under the run -----------------------------------------------------
# Between the listing and the reading (or while it is read) one of the new files becomes a
# FIFO nobody writes to, a link to /dev/zero, a directory, nothing, or a file that grows as
# fast as a writer can make it. Judged: the run ends, its memory stays bounded, and the archive
# holds the file whole or not at all, as the exit code says.
swapFile() {   # kind, path
  case $1 in
    fifo) rm -f "$2"; mkfifo "$2" ;;
    zero) rm -f "$2"; ln -s /dev/zero "$2" ;;
    directory) rm -f "$2"; mkdir "$2" ;;
    gone) rm -f "$2" ;;
    grow) bash -c 'while :; do head -c 1048576 /dev/urandom >> "$1" || exit; done' grow "$2" 2>/dev/null &
          grower=$! ;;
  esac
}
if part swap; then
  echo "swapped inputs ..."
  scene "$work/s"
  start=$(date +%s%N)
  (cd "$work/s" && PLOV_THREADS=1 "$plov" a -y arch.arj $newNames >/dev/null 2>&1)
  swapMicros=$(( ($(date +%s%N) - start) / 1000 ))
  for kind in ${CAMPAIGN_SWAP_KINDS:-fifo zero directory gone grow}; do
    for i in $(seq 1 "$swapRuns"); do
      command=$([ $((RANDOM % 2)) -eq 0 ] && echo a || echo m)
      threads=$([ $((RANDOM % 2)) -eq 0 ] && echo 1 || echo 4)
      # (not in/n1: the first name after the archive's is a base directory when it is one)
      victim=in/n$(( RANDOM % 5 + 2 ))
      delay=$(( (RANDOM * 32768 + RANDOM) % (swapMicros + 1) ))
      scene "$work/s"
      cp "$work/s/$victim" "$work/victim"
      out=$work/out.txt
      (cd "$work/s" && PLOV_THREADS=$threads exec /usr/bin/time -f "%M" -o "$work/rss" \
         timeout -s KILL 30 "$plov" "$command" -y arch.arj $newNames > "$out" 2>&1) &
      pid=$!
      grower=""
      sleep "$(seconds "$delay")"
      swapFile "$kind" "$work/s/$victim"
      { wait "$pid"; } 2>/dev/null
      code=$?
      [ -n "$grower" ] && { kill "$grower"; wait "$grower"; } 2>/dev/null
      why=""
      rss=$(grep -o '^[0-9]*' "$work/rss" | tail -1)
      [ "$code" -eq 137 ] && why="killed after 30 s"
      [ "${rss:-0}" -gt 204800 ] && why="$why; ${rss} KB of memory"
      archive=$work/s/arch.arj
      listing=$("$arjj" t "$archive" 2>&1) || why="$why; the archive does not test clean: $(tail -2 <<<"$listing" | tr '\n' ' ')"
      for name in old1 old2 old3 $newNames; do
        [ "$name" = "$victim" ] && continue
        grep -q "Testing    $name .*OK" <<<"$listing" || why="$why; $name missing from the archive"
      done
      if grep -q "Testing    $victim .*OK" <<<"$listing"; then
        held=$("$arjj" p "$archive" "$victim" 2>/dev/null | cmp -s - "$work/victim" && echo whole || echo other)
        if [ "$kind" = grow ]; then
          [ "$held" = whole ] || [ "$code" -eq 1 ] || why="$why; a grown $victim archived with exit $code"
        else
          [ "$held" = whole ] || why="$why; $victim is in the archive but not as it was"
        fi
      elif [ "$code" -ne 1 ] && ! grep -q "^$victim: .*not archived" "$out"; then
        # (Swapped before the listing, it is a name left out on purpose: a note, exit 0.)
        why="$why; $victim left out with exit $code and no word"
      fi
      [ "$(find "$work/s" -maxdepth 1 -iname 'ARJTEMP.$*' | wc -l)" -eq 0 ] || why="$why; a temporary archive left behind"
      if [ "$command" = m ]; then
        for name in $newNames; do
          [ "$name" = "$victim" ] && continue
          [ -e "$work/s/$name" ] || grep -q "Testing    $name .*OK" <<<"$listing" || why="$why; $name deleted and not in the archive"
        done
      fi
      note "swap: $kind" "$([ -z "$why" ] && echo 0 || echo 1)" "$command, $threads threads, $victim after ${delay} us: exit $code$why ($(grep -m1 "$victim" "$out" | tail -c 120))"
    done
  done
fi

# --- archives past 4 GiB --------------------------------------------------------------------------
large=$work/large
largeNew="in/n3 in/n4"
# A fresh scene in $1 with the large archive as $2 (a sparse copy) and the files to add.
largeScene() {
  rm -rf "$1"; mkdir -p "$1"
  cp --sparse=always "$large/base.arj" "$2"
  cp -r "$src/in" "$1/in"
}

# Judges a run on the large archive: as judge, with the entries of the large archive; d has
# deleted old3, the entry behind 4 GiB.
judgeLarge() {
  local dir=$1 archive=$2 code=$3 out=$4 command=$5 why=""
  local temps
  temps=$(find "$(dirname "$archive")" -maxdepth 1 -iname 'ARJTEMP.$*' | wc -l)
  if [ "$temps" -gt 0 ] && ! grep -q "kept as" "$out"; then why="; a temporary archive left behind"; fi
  if [ ! -f "$archive" ]; then
    why="$why; the archive is gone"
  elif [ "$(stat -c %s "$archive")" = "$largeSize" ] && cmp -s "$archive" "$large/base.arj"; then
    [ "$code" -eq 0 ] && why="$why; exit 0 with the old archive"
  else
    local test want="big1 big2 old3 $largeNew"
    [ "$command" = d ] && want="big1 big2"
    test=$("$arjj" t "$archive" 2>&1)
    if [ $? -ne 0 ]; then
      why="$why; the archive does not test clean: $(echo "$test" | tail -2 | tr '\n' ' ')"
    else
      for name in $want; do
        grep -q "Testing    $name .*OK" <<<"$test" || { why="$why; $name missing from the archive"; break; }
      done
      [ "$command" = d ] && grep -q "Testing    old3 " <<<"$test" && why="$why; old3 not deleted"
    fi
  fi
  if [ "$command" = m ]; then
    for name in $largeNew; do
      if [ ! -e "$dir/$name" ] && ! "$arjj" t "$archive" 2>/dev/null | grep -q "Testing    $name .*OK"; then
        why="$why; $name deleted and not in the archive"
      fi
    done
  fi
  [ -z "$why" ] && return 0
  echo "exit $code: ${why#; } ($(tail -1 "$out"))"
  return 1
}

largeCommand() {   # scene dir, archive, command, [wrapper...]: the run, its output in $work/out.txt
  local dir=$1 archive=$2 command=$3
  shift 3
  if [ "$command" = d ]; then
    (cd "$dir" && "$@" "$arjj" d "$archive" old3) > "$work/out.txt" 2>&1
  else
    (cd "$dir" && "$@" "$plov" "$command" -y "$archive" $largeNew) > "$work/out.txt" 2>&1
  fi
}

runLarge() {   # kind, scene dir, archive, command, [wrapper...]
  local kind=$1 dir=$2 archive=$3 command=$4
  shift 4
  largeCommand "$dir" "$archive" "$command" "$@"
  local code=$?
  local verdict
  verdict=$(judgeLarge "$dir" "$archive" "$code" "$work/out.txt" "$command")
  note "$kind" $? "$command $*: $verdict"
}

free=$(( $(stat -f -c '%a * %S' "$work") ))
if ! part large; then
  :
elif [ "$free" -lt $(( 10 << 30 )) ]; then
  echo "archives past 4 GiB: skipped, less than 10 GB free in $work"
else
  echo "archives past 4 GiB ..."
  mkdir -p "$large/src"
  for name in big1 big2; do
    truncate -s 2200000000 "$large/src/$name"
    for at in 0 1100000003 2199999990; do
      printf '%s at %s' "$name" "$at" | dd of="$large/src/$name" bs=1 seek="$at" conv=notrunc status=none
    done
  done
  cp "$src/old3" "$large/src/old3"
  largeStart=$(date +%s%N)
  (cd "$large/src" && "$plov" a -m0 -y full big1 big2 old3 >/dev/null) || { echo "cannot make the large archive" >&2; exit 1; }
  largeMakeMillis=$(( ($(date +%s%N) - largeStart) / 1000000 ))
  cp --sparse=always "$large/src/full.arj" "$large/base.arj"
  rm -f "$large/src/full.arj" "$large/src/big1" "$large/src/big2"
  largeSize=$(stat -c %s "$large/base.arj")
  "$arjj" t "$large/base.arj" >/dev/null || { echo "the large archive does not test clean" >&2; exit 1; }
  echo "  old archive: $largeSize bytes, made in $largeMakeMillis ms"

  # A full disk at points before, at and behind the 4 GiB line and at the very end.
  memory=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)   # kB
  if [ "${memory:-0}" -lt $(( 6 << 20 )) ]; then
    echo "  full disk: skipped, less than 6 GB of memory available for tmpfs"
  else
    used=$(du -B1 "$large/base.arj" | cut -f1)   # the sparse old archive on the disk
    for command in u m d; do
      for point in $(( 1 << 30 )) $(( (4 << 30) - (1 << 20) )) $(( (4 << 30) + (1 << 20) )) $(( largeSize - 4096 )); do
        largeScene "$work/s" "$work/s/arch.arj"
        mount -t tmpfs -o size=$(( point + used + 65536 )) tmpfs "$disk" && mounted=$disk
        cp --sparse=always "$large/base.arj" "$disk/arch.arj"
        runLarge "large full disk" "$work/s" "$disk/arch.arj" "$command"
        umount "$disk"; mounted=""
      done
    done
  fi

  # A failing write at the first, the middle, those around the one that crosses 4 GiB in the new
  # archive and the last ones; every failing fsync and rename, and the last four closes (those
  # of the archives: the earlier ones close the files added, as in the runs above).
  for command in u d; do
    largeScene "$work/s" "$work/s/arch.arj"
    largeCommand "$work/s" arch.arj "$command" strace -f -qq -o "$work/trace" -e trace=write
    # (when= counts every write of the main thread, those of messages too: the points are
    # the numbers of writes to the archive.)
    points=$(awk 'NR == 1 { main = $1 } $1 == main && /write\(/ {
                    n++; i = index($0, "write("); fd = substr($0, i + 6) + 0; v = $NF + 0
                    if (fd > 2 && v > 0) {
                      if (!first) first = n
                      sum += v; if (!c && sum > 4294967296) c = n
                      before = last; last = n } }
                  END { print first, int((first + last) / 2), c - 1, c, c + 1, before, last }' "$work/trace")
    for n in $points; do
      largeScene "$work/s" "$work/s/arch.arj"
      runLarge "large failing write" "$work/s" "$work/s/arch.arj" "$command" \
        strace -f -qq -o /dev/null -e trace=write -e inject="write:error=ENOSPC:when=$n"
    done
    for pair in "fsync,fdatasync:EIO:large failing fsync" "rename,renameat,renameat2:EIO:large failing rename" \
                "close:EIO:large failing close"; do
      calls=${pair%%:*}; rest=${pair#*:}; error=${rest%%:*}; kind=${rest#*:}
      largeScene "$work/s" "$work/s/arch.arj"
      largeCommand "$work/s" arch.arj "$command" strace -f -qq -o "$work/trace" -e trace="$calls"
      count=$(grep -c . "$work/trace")
      first=1
      [ "$calls" = close ] && [ "$count" -gt 4 ] && first=$(( count - 3 ))
      for n in $(seq "$first" "$count"); do
        largeScene "$work/s" "$work/s/arch.arj"
        runLarge "$kind" "$work/s" "$work/s/arch.arj" "$command" \
          strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls:error=$error:when=$n"
      done
    done
  done

  # Signals at moments spread over the run (its length measured first).
  for command in m d; do
    largeScene "$work/s" "$work/s/arch.arj"
    start=$(date +%s%N)
    largeCommand "$work/s" arch.arj "$command"
    runMicros=$(( ($(date +%s%N) - start) / 1000 ))
    for i in $(seq 1 "$largeSignalRuns"); do
      sig=${signals[$((RANDOM % 4))]}
      delay=$(( (RANDOM * 32768 + RANDOM) % (runMicros + runMicros / 5 + 1) ))
      largeScene "$work/s" "$work/s/arch.arj"
      if [ "$command" = d ]; then
        (cd "$work/s" && exec env --default-signal "$arjj" d arch.arj old3 > "$work/out.txt" 2>&1) &
      else
        (cd "$work/s" && exec env --default-signal "$plov" m -y arch.arj $largeNew > "$work/out.txt" 2>&1) &
      fi
      pid=$!
      sleep "$(seconds "$delay")"
      kill -s "$sig" "$pid" 2>/dev/null
      { wait "$pid"; } 2>/dev/null
      code=$?
      verdict=$(judgeLarge "$work/s" "$work/s/arch.arj" "$code" "$work/out.txt" "$command")
      note "large signal" $? "$command $sig after ${delay} us: $verdict"
    done
  done
  rm -rf "$work/s" "$large"
fi

printf '\n%-22s %7s %9s\n' kind tried survived
for kind in "full disk" "failing write" "failing fsync" "failing rename" "failing close" \
            "failing fchmod" "failing fstat" \
            "plov signal INT" "plov signal TERM" "plov signal HUP" "plov signal QUIT" \
            "arjj signal INT" "arjj signal TERM" "arjj signal HUP" "arjj signal QUIT" \
            "swap: fifo" "swap: zero" "swap: directory" "swap: gone" "swap: grow" \
            "large full disk" "large failing write" "large failing fsync" "large failing rename" \
            "large failing close" "large signal"; do
  [ -n "${tried[$kind]:-}" ] || continue
  printf '%-22s %7d %9d\n' "$kind" "${tried[$kind]}" "${survived[$kind]:-0}"
done
echo "runs that did not survive: $log"
