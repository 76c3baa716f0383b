#!/usr/bin/env bash
# bench/run.sh [compare.py options] - builds the release programs and the corpus, then
# compares plov with arj and gzip on it (bench/compare.py). Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh test
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOV_WERROR=ON >/dev/null
cmake --build build/release -j "${BENCH_JOBS:-2}" --target plov
[ -d build/bench/corpus ] || bash bench/make_corpus.sh build/bench/corpus
python3 bench/compare.py "$@"
