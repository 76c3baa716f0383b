#!/usr/bin/env bash
# bench/run.sh [compare.py options] - builds the release programs and the corpus, then
# compares plov with arj and gzip on it (bench/compare.py). Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
[ -d build/bench/corpus ] || bash bench/make_corpus.sh build/bench/corpus
python3 bench/compare.py "$@"
