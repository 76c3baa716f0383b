#!/usr/bin/env bash
# bench/make_corpus.sh [DIR] - builds the compression benchmark's corpus (default
# build/bench/corpus) from material present on a fresh Debian machine with the test
# dependencies installed (tools/install-deps.sh): English text, C and C++ headers, an ELF
# binary, a tree of many small text files, 8-bit and 16-bit speech WAV files (espeak-ng, sox),
# random bytes and an already-compressed file. Each is a few MB at most.
set -eu   # no pipefail: "head -c" closes the pipes it has read enough of
out=${1:-build/bench/corpus}
rm -rf "$out"
mkdir -p "$out/tree"

# English text: the common licenses, then the packages' copyright files.
{ cat /usr/share/common-licenses/*; find /usr/share/doc -name copyright -type f | sort | xargs cat 2>/dev/null; } \
  | head -c 3000000 > "$out/english.txt"

# C and C++ headers.
{ find /usr/include/c++ -type f | sort; find /usr/include -maxdepth 2 -name '*.h' -type f | sort; } \
  | xargs cat 2>/dev/null | head -c 3000000 > "$out/headers.h"

# An ELF binary of 1 MB or more.
for f in /usr/lib/x86_64-linux-gnu/libstdc++.so.6.* /usr/bin/cmake /usr/bin/*; do
  [ -f "$f" ] && [ "$(stat -c %s "$f")" -ge 1000000 ] && [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "177ELF" ] \
    && { cp "$f" "$out/binary.elf"; break; }
done

# Many small text files: the kernel's user-space headers.
find /usr/include/linux -maxdepth 1 -name '*.h' -type f | sort | head -n 600 \
  | while read -r f; do cp "$f" "$out/tree/"; done

# Speech: espeak-ng writes 16-bit mono at 22050 Hz; sox makes the 8-bit unsigned copy.
head -c 2000 /usr/share/common-licenses/GPL-3 > "$out/speech.txt"
espeak-ng -w "$out/speech16.wav" -f "$out/speech.txt" 2>/dev/null
sox "$out/speech16.wav" -b 8 -e unsigned-integer "$out/speech8.wav"
rm "$out/speech.txt"

# Incompressible: seeded random bytes, and text and binary compressed.
python3 -c 'import random,sys; r=random.Random(1); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(2000000)))' \
  > "$out/random.bin"
cat "$out/headers.h" "$out/english.txt" "$out/binary.elf" | gzip -9 -n > "$out/compressed.gz"

ls -l "$out" | sed 1d
echo "tree: $(ls "$out/tree" | wc -l) files, $(cat "$out"/tree/* | wc -c) bytes"
