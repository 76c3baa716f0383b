// extract/decode_perftest.cpp - speed of the entry decoders on data that the real arj packed
// (methods 1 and 4) over a corpus of text, C-like source and binary records, against zlib's
// inflate of the same corpus (zlib level 6) as the reference measured in the same run.
//
// Run: build/perftests --benchmark_filter=Decode --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true; compare bytes_per_second of the three.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "extract/decode.h"
#include "tests/support/arj_format.h"

namespace {

// One generated corpus feeds every benchmark here, so their byte rates can be compared directly.
// The arj benchmarks pack it through a shell command before the timed loop starts; the zlib one
// compresses it in memory. The whole-buffer arj runs share a cached sample per method and check
// one full decode first, while the streamed run packs its own sample and checks only the returned
// status. All of them count unpacked bytes as the work done. Pieces are appended until the size
// reaches 3,000,000, so the last piece may run a little past it.
std::string makeCorpus() {
    static const char* const words[] = {"archive", "header", "the", "window", "match", "of", "block", "data",
                                        "return", "int", "struct", "const", "uint32_t", "for", "if", "while"};
    // The constant seed makes every call in one build return the same bytes, so separately made
    // corpora are still equal.
    std::mt19937 rng(42);
    std::string corpus;
    while (corpus.size() < 3000000) {
        // The shares count pieces, not bytes: five in eight are text, two are 128 bytes of records
        // and one is 64 bytes of noise.
        const unsigned kind = rng() % 8;
        if (kind < 5) {   // prose and code-like lines
            for (int i = 0; i < 12; ++i) corpus += std::string(words[rng() % 16]) + (rng() % 5 ? " " : "(x);\n");
        } else if (kind < 7) {   // binary records with small fields
            for (int i = 0; i < 32; ++i) {
                // Values below 1024 need two bytes, so two of the four bytes in each record are
                // zero: 1023 is FF 03 00 00 on a little-endian machine.
                const uint32_t v = rng() % 1024;
                corpus.append(reinterpret_cast<const char*>(&v), 4);
            }
        } else {   // noise
            for (int i = 0; i < 64; ++i) corpus += char(rng());
        }
    }
    return corpus;
}

struct ArjSample {
    std::string original;
    std::string packed;
    // Taken from the archive's header, not from the request, because the decoder must follow the
    // method the entry was really written with.
    int method;
};

// Packs the corpus with the real arj and takes the entry's data out of the archive.
ArjSample packWithArj(int method) {
    ArjSample s{makeCorpus(), {}, 0};
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/arjjperf.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const std::string d = dir;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before arj reads it.
    std::ofstream(d + "/corpus", std::ios::binary) << s.original;
    // Changing directory first lets both files be given by bare name; with && a failed cd also
    // fails the whole command.
    const std::string command = "cd " + d + " && arj a -y -m" + std::to_string(method) + " a.arj corpus >/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    std::ifstream in(d + "/a.arj", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The whole archive is in memory from here on, so the directory can be removed before the
    // layout is read.
    const std::string a = bytes.str();
    std::system(("rm -rf " + d).c_str());
    const arj_format::Layout layout = arj_format::readLayout(a);
    if (!layout.error.empty() || layout.entries.empty()) std::abort();
    s.method = int(layout.entries[0].method);
    s.packed = layout.entries[0].data;
    return s;
}

void decodeArj(benchmark::State& state, int method) {
    // The library may call a benchmark function several times to settle the iteration count and
    // for repetitions. The static samples keep arj from running again each time; an empty original
    // marks a slot not yet filled. The method is the index, so it must be 0 to 4.
    static ArjSample samples[5];
    ArjSample& s = samples[method];
    if (s.original.empty()) s = packWithArj(method);
    std::string out(s.original.size(), '\0');
    auto decode = [&] {
        return decodeEntryData(s.method, reinterpret_cast<const uint8_t*>(s.packed.data()), s.packed.size(),
                               reinterpret_cast<uint8_t*>(out.data()), out.size());
    };
    // Comparing the output once, outside the timed loop, keeps the check out of the measurement.
    if (!decode() || out != s.original) state.SkipWithError("decoded wrongly");
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode());
        // Makes the compiler assume that the output buffer is read, so the decoder's stores cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// The streaming form, as arjj uses it: 64 KB reads in, the window's pieces out.
void BM_DecodeArjMethod1Streamed(benchmark::State& state) {
    const ArjSample s = packWithArj(1);
    struct Source {
        const std::string* packed;
        size_t at;
        uint64_t out;
    } source{&s.packed, 0, 0};
    // Captures nothing, so it can be passed as a plain function with its state behind the context
    // pointer. At the end of the packed data n becomes 0, which tells the decoder that there is no
    // more input.
    auto read = [](void* context, uint8_t* buffer, size_t size) {
        Source& src = *static_cast<Source*>(context);
        const size_t n = std::min(size, src.packed->size() - src.at);
        std::copy(src.packed->data() + src.at, src.packed->data() + src.at + n, buffer);
        src.at += n;
        return n;
    };
    auto write = [](void* context, const uint8_t* bytes, size_t size) {
        benchmark::DoNotOptimize(bytes);
        static_cast<Source*>(context)->out += size;
        return true;
    };
    for (auto _ : state) {
        // Without this rewind every pass after the first would find no input.
        source.at = 0;
        if (decodeEntryStream(s.method, uint32_t(s.original.size()), read, write, &source) != DecodeStatus::ok)
            state.SkipWithError("decoding failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.original.size()));
}

void BM_DecodeArjMethod1(benchmark::State& state) { decodeArj(state, 1); }
void BM_DecodeArjMethod4(benchmark::State& state) { decodeArj(state, 4); }

void BM_DecodeZlibInflateReference(benchmark::State& state) {
    const std::string original = makeCorpus();
    // The worst-case size for the buffer; compress2 then overwrites it with the real packed size,
    // which uncompress needs below.
    uLongf packedSize = compressBound(original.size());
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(original.data()),
              original.size(), 6);
    std::string out(original.size(), '\0');
    for (auto _ : state) {
        // uncompress takes the capacity here and replaces it with the count written, so it is set
        // afresh in each pass.
        uLongf outSize = out.size();
        uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize, reinterpret_cast<const Bytef*>(packed.data()), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

BENCHMARK(BM_DecodeArjMethod1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeArjMethod4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeArjMethod1Streamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeZlibInflateReference)->Unit(benchmark::kMillisecond);

}  // namespace
