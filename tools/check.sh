#!/usr/bin/env bash
# Installs what the tests need, checks the include rules of the code folders, builds the
# normal and the sanitizer configuration, runs every test in the first and the unit tests in
# the second, the tests of the worker threads under ThreadSanitizer, builds and installs the programs alone (without GoogleTest), then runs each fuzz
# target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh test
python3 tools/check_includes.py
jobs=$(nproc)

# The program tests are registered a second time (label nt) for the Windows build and a third
# time (label dos) for the DOS build made below. Both are named here, before the first build:
# the tests of a build are listed when it is linked, and a later configure alone lists none.
cmake -S . -B build/check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOV_WERROR=ON \
      -DPLOV_NT_PROGRAMS="$PWD/build/check-nt" -DPLOV_DOS_PROGRAMS="$PWD/build/dos-release" >/dev/null
cmake --build build/check -j "$jobs"
ctest --test-dir build/check --output-on-failure -j "$jobs" --timeout 300 -LE "nt|dos"

# The programs alone: a Release configure without GoogleTest builds them (tests off, with a
# note), and they install and run.
cmake -S . -B build/programs -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOV_WERROR=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >build/programs.log 2>&1 || { cat build/programs.log; exit 1; }
grep -q "GoogleTest not found" build/programs.log
cmake --build build/programs -j "$jobs"
rm -rf build/programs/prefix
cmake --install build/programs --prefix "$PWD/build/programs/prefix" >/dev/null
build/programs/prefix/bin/arjj --version >/dev/null
build/programs/prefix/bin/plov h >/dev/null

# The Windows NT build: cross-built with mingw-w64; its unit tests and the program tests that
# apply to it run under wine in a fresh prefix. The wine server is started first, and one
# program run, detached from our pipes, so that ctest never waits on a server holding them.
nt_start=$(date +%s)
export WINEDEBUG=-all WINEPREFIX="$PWD/build/wine"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p
# (wineboot once more when it fails: on a loaded machine its first start can time out.)
WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >/dev/null 2>&1 ||
  { sleep 5; WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >/dev/null 2>&1; } ||
  { echo "wineboot failed twice" >&2; exit 1; }
setsid wine cmd /c exit </dev/null >/dev/null 2>&1 &
trap 'wineserver -k 2>/dev/null || true' EXIT
cmake -S . -B build/check-nt -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOV_WERROR=ON >/dev/null
cmake --build build/check-nt -j "$jobs"
# A start of wine can fail on a loaded machine (the process never gets going): a failed test
# runs once more before it counts.
ctest --test-dir build/check-nt --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2
ctest --test-dir build/check --output-on-failure -j "$jobs" --timeout 300 -L nt --repeat until-pass:2
wineserver -k 2>/dev/null || true
echo "Windows build and its tests under wine: $(( $(date +%s) - nt_start )) s"

# The DOS protected-mode build: cross-built with g++ -m32 on our DOS extender and runtimes
# (the C++ runtime's build is kept in build/dos-release); its tests run in DOSBox (label dos).
dos_start=$(date +%s)
cmake -S . -B build/dos-release -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/dos32.cmake \
      -DCMAKE_BUILD_TYPE=Release -DPLOV_WERROR=ON >/dev/null
dos_targets=(dos32_probe)
compgen -G "platform/dos32/*.cpp" >/dev/null && dos_targets+=(plov arjj)
cmake --build build/dos-release -j "$jobs" --target "${dos_targets[@]}"
# The program tests for DOS must be there, not the extender's probe alone.
dos_listed=$(ctest --test-dir build/check -N -L dos)
grep -q "dos:" <<<"$dos_listed" || { echo "no DOS program tests listed" >&2; exit 1; }
# Each test starts DOSBox once or a few times (its runs share a start); a start can fail on a
# loaded machine, so a failed test runs once more before it counts.
ctest --test-dir build/check --output-on-failure -j "$jobs" --timeout 300 -L dos --repeat until-pass:2
echo "DOS build and its tests in DOSBox: $(( $(date +%s) - dos_start )) s"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLOV_WERROR=ON -DPLOV_SANITIZE=ON \
      -DPLOV_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs" --target unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L unit --timeout 300

# The worker threads under ThreadSanitizer: the unit tests of the pool and of the split of one
# entry (level 10's pieces too), and the runs on many threads of plov and arjj (a race ends the run with
# exit code 66, which fails the test), plov's batches of small files included, also with files
# that fail while a worker reads them; not the 18 MB file's identity runs, whose split the unit
# tests and the break test cover here.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOV_WERROR=ON -DPLOV_TSAN=ON \
      -DPLOV_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target unit_tests cli_tests plov fixed_clock input_faults
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^(PackPool|SplitEntry|ParallelRun|ArjjThreads|InputFaults)\.|^OptimalParse\.TheSameBytes' \
        -E 'ParallelRun\.ALargeFile' --timeout 600

if compgen -G "fuzz/*/*.cpp" >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPLOV_FUZZ=ON >/dev/null
  cmake --build build/fuzz -j "$jobs"
  for dir in fuzz/*/; do
    name=$(basename "$dir")
    [ -x "build/fuzz/fuzz_$name" ] || continue
    corpus=build/fuzz/corpus_$name
    mkdir -p "$corpus"
    seeds=()
    [ -d "$dir/seeds" ] && seeds=("$dir/seeds")
    echo "fuzzing $name for ${PLOV_FUZZ_SECONDS:-30} s"
    "build/fuzz/fuzz_$name" -max_total_time="${PLOV_FUZZ_SECONDS:-30}" -timeout=10 \
        -rss_limit_mb=2048 "$corpus" "${seeds[@]}" 2>build/fuzz/fuzz_$name.log \
      || { tail -50 "build/fuzz/fuzz_$name.log"; exit 1; }
  done
fi
echo "all checks passed"
