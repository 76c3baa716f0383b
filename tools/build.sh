#!/usr/bin/env bash
# Builds the release configuration of the two programs, plov and arjj, into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target plov arjj
