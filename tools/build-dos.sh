#!/usr/bin/env bash
# Cross-builds the DOS protected-mode programs PLOV386.EXE and ARJJ.EXE into build/dos-release
# with g++ -m32 for the 80386, our DOS extender (platform/dos32/loader), our C library and the
# C++ runtime subset rebuilt from gcc-12-source (kept in the build tree: a second run rebuilds
# nothing). PROBE.EXE and MEMFREE.COM, the checks of the extender, are built beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh dos
cmake -S . -B build/dos-release -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/dos32.cmake \
      -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
targets=(dos32_probe)
if compgen -G "platform/dos32/*.cpp" >/dev/null; then
  targets+=(plov arjj)
else
  echo "platform/dos32 has no services yet: building the extender's probe only" >&2
fi
cmake --build build/dos-release --target "${targets[@]}"
for program in build/dos-release/{PLOV386,ARJJ,PROBE}.EXE; do
  [ -f "$program" ] && ls -l "$program"
done
