#!/usr/bin/env bash
# Installs the Debian packages of one set, skipping what is there already:
#   build  what building plov and arjj needs (the default; the README's first command)
#   nt     the build set and the mingw-w64 cross compiler (tools/build-nt.sh)
#   dos    the build set and what the DOS build needs (tools/build-dos.sh), DOSBox to run it
#   test   all of these and everything the tests, benchmarks and fuzz targets need
set -euo pipefail
build=(cmake ninja-build g++)
test=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
      arj p7zip-full unar espeak-ng sox gzip python3 groff-base strace tmux dosbox)
nt=(g++-mingw-w64-x86-64-posix googletest)   # the cross build of plovnt.exe and arjj.exe
wine=(wine wine64)                           # its tests
dos=(nasm gcc-multilib g++-multilib gcc-12-source binutils dosbox)   # PLOV386.EXE and ARJJ.EXE
case "${1:-build}" in
  build) packages=("${build[@]}") ;;
  nt) packages=("${build[@]}" "${nt[@]}") ;;
  dos) packages=("${build[@]}" "${dos[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}" "${nt[@]}" "${wine[@]}" "${dos[@]}") ;;
  *) echo "usage: $0 [build|nt|dos|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
