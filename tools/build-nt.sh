#!/usr/bin/env bash
# Cross-builds the Windows NT console programs plovnt.exe and arjj.exe into build/nt-release
# with mingw-w64 (static; they import KERNEL32 and the C runtime DLL only).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh nt
cmake -S . -B build/nt-release -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/nt-release --target plov arjj
ls build/nt-release/plovnt.exe build/nt-release/arjj.exe
