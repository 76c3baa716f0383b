// fuzz/extract/extract.cpp - the whole read path of arjj on arbitrary bytes: the first header
// search, header checks, extended headers, every method, garbling (password "pw") and the sound
// filter, through the test command; and the decoders alone on raw streams. Every input must end
// in a clean exit code, never a crash, a hang or an access outside a buffer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/arjj_run.h"
#include "extract/decode.h"

namespace {

struct Raw {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

size_t readRaw(void* context, uint8_t* buffer, size_t size) {
    Raw& r = *static_cast<Raw*>(context);
    // Uneven pieces: the reader's refill has to cope with any.
    size_t n = std::min(size, r.size - r.at);
    if (n > 1 + r.at % 37) n = 1 + r.at % 37;
    std::copy(r.data + r.at, r.data + r.at + n, buffer);
    r.at += n;
    return n;
}

bool dropDecoded(void*, const uint8_t*, size_t) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* messages = fopen("/dev/null", "w");
    static const std::string path = "/tmp/arjj_fuzz_" + std::to_string(getpid()) + ".arj";
    static const int cleanup = atexit([] { unlink(path.c_str()); });
    (void)cleanup;
    if (size == 0) return 0;
    if (data[0] < 0xF0) {
        // A whole archive (seeds start with a header id, 0x60).
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return 0;
        fwrite(data, 1, size, f);
        fclose(f);
        ArjjOptions options;
        options.archiveName = path;
        options.password = "pw";
        for (char command : {'t', 'v'}) {
            options.command = command;
            runArjj(options, messages);
        }
        return 0;
    }
    // 0xF0 + method, 2 bytes of original size (up to 64 KB, times 16), the packed stream.
    if (size < 3) return 0;
    const int method = (data[0] - 0xF0) % 5;
    const size_t originalSize = size_t(data[1] | data[2] << 8) * ((data[0] & 8) ? 16 : 1);
    std::vector<uint8_t> out(originalSize);
    decodeEntryData(method, data + 3, size - 3, out.data(), out.size());
    Raw raw{data + 3, size - 3};
    decodeEntryStream(method, uint32_t(originalSize), readRaw, dropDecoded, &raw);
    return 0;
}
