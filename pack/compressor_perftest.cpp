// pack/compressor_perftest.cpp - the compressor's speed per level against zlib's deflate on
// the same bytes in the same run (compare the ratios, not the absolute times).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pack/engine.h"
#include "platform/platform.h"

namespace {

// Words with binary records between them, about 1 MB, in a temporary file.
const std::string& corpusFile() {
    // Never destroyed, so that the exit handler can still read it.
    static const std::string& path = *new std::string([] {
        static const char* const words[] = {"the ", "archive ", "header ", "window ", "match ",
                                            "literal ", "distance ", "block ", "of ", "and ",
                                            "compress ", "file\n", "entry ", "table ", "code "};
        std::string s;
        // The fixed seed makes every run build the same corpus, so ratios can be compared between
        // runs.
        uint32_t x = 12345;
        // The shift drops the low 16 bits, which repeat with short periods: with an odd multiplier
        // and an odd increment, the lowest bit just alternates.
        auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 16; };
        // The size is tested once per round, so the corpus ends somewhat past 1 MiB: a round adds
        // 400 words and then 100 to 499 binary bytes.
        while (s.size() < (1u << 20)) {
            for (int i = 0; i < 400; ++i) s += words[next() % 15];
            for (unsigned i = 0, n = 100 + next() % 400; i < n; ++i) s += char(next());
        }
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/plov_perf.XXXXXX";
        // mkstemp overwrites the X's in place, so name holds the real path from here on.
        const int fd = mkstemp(name.data());
        if (fd < 0 || write(fd, s.data(), s.size()) != ssize_t(s.size())) std::abort();
        close(fd);
        // Runs at normal exit, when the path is already initialised, so the call only looks it up.
        std::atexit([] { std::remove(corpusFile().c_str()); });
        return name;
    }());
    return path;
}

std::string readCorpus() {
    std::string s;
    FILE* f = std::fopen(corpusFile().c_str(), "rb");
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    std::fclose(f);
    return s;
}

// Shared between the sink and the running benchmark, as the sink gets a null context.
uint32_t packedBytes;
void countBytes(void*, const uint8_t*, uint32_t count) { packedBytes += count; }

void BM_Compress(benchmark::State& state) {
    EngineParams params;
    params.level = int(state.range(0));
    params.sink = {countBytes, nullptr};
    const auto engine = std::make_unique<Engine>(params);
    uint32_t size = 0;
    for (auto _ : state) {
        // Compression consumes the input to its end, so each iteration needs a fresh handle.
        const int handle = openFileForReading(corpusFile().c_str(), false);
        startInput(engine->input, handle);
        // Reset per iteration so that the ratio covers one pass, not the sum of all.
        packedBytes = 0;
        compressEntry(*engine, 0);
        closeFile(handle);
        size = engine->input.byteCount;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    // Packed size as a percentage of the input: 250000 bytes from 1000000 give 25, and lower is
    // better.
    state.counters["ratio%"] = 100.0 * packedBytes / size;
}
BENCHMARK(BM_Compress)->Arg(1)->Arg(4)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_Deflate(benchmark::State& state) {
    const int level = int(state.range(0));
    const std::string input = readCorpus();
    // compressBound gives zlib's worst case, so even incompressible input fits.
    std::string out(compressBound(uLong(input.size())), '\0');
    uLongf outSize = 0;
    for (auto _ : state) {
        // compress2 reads the capacity from outSize and overwrites it with the packed size, so it
        // must be restored before every call.
        outSize = uLongf(out.size());
        compress2(reinterpret_cast<Bytef*>(out.data()), &outSize, reinterpret_cast<const Bytef*>(input.data()),
                  uLong(input.size()), level);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
    state.counters["ratio%"] = 100.0 * double(outSize) / double(input.size());
}
BENCHMARK(BM_Deflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
