#!/usr/bin/env bash
# Builds the release configuration into build/release (the programs plov and arjj).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOV_WERROR=ON >/dev/null
cmake --build build/release
