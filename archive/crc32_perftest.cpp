// archive/crc32_perftest.cpp - CRC-32 throughput against zlib's crc32() and the plain
// byte-at-a-time loop, on the same 1 MB buffer in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "archive/crc32.h"

namespace {

// The buffer is filled on the first call and shared by the benchmarks after that. The fixed seed
// keeps its bytes the same from run to run. Callers fetch it before their timed loop, so the fill
// is not measured.
const std::vector<uint8_t>& sample() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(1 << 20);
        std::mt19937 random(1);
        for (uint8_t& b : bytes) b = uint8_t(random());
        return bytes;
    }();
    return data;
}

void BM_UpdateCrc(benchmark::State& state) {
    const auto& data = sample();
    for (auto _ : state) {
        Crc32 crc;
        crc.add(data.data(), data.size());
        // Without this use of the result the compiler could drop the whole checksum as dead code.
        benchmark::DoNotOptimize(crc.running);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& data = sample();
    for (auto _ : state) {
        uLong crc = crc32(0L, data.data(), uInt(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_BytewiseCrc(benchmark::State& state) {
    const auto& data = sample();
    for (auto _ : state) {
        uint32_t crc = 0xFFFFFFFF;
        // Each lookup needs the accumulator of the byte before, so the steps form one dependent
        // chain.
        for (uint8_t b : data) crc = (crc >> 8) ^ crcTable[(crc ^ b) & 0xFF];
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Short blocks, as header checksums and small reads give them.
void BM_UpdateCrcShort(benchmark::State& state) {
    const auto& data = sample();
    // Must not be 0: the loop would not advance, and the byte count below divides by it.
    const size_t block = size_t(state.range(0));
    for (auto _ : state) {
        Crc32 crc;
        for (size_t at = 0; at + block <= 65536; at += block) crc.add(data.data() + at, block);
        benchmark::DoNotOptimize(crc.running);
    }
    // Dividing first counts only whole blocks: for 30, 2184 * 30 = 65520 bytes, as the loop leaves
    // out the last 16.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(65536 / block * block));
}

void BM_ZlibCrc32Short(benchmark::State& state) {
    const auto& data = sample();
    const size_t block = size_t(state.range(0));
    for (auto _ : state) {
        // A null buffer makes zlib return its starting value, which the calls below carry on from.
        uLong crc = crc32(0L, Z_NULL, 0);
        for (size_t at = 0; at + block <= 65536; at += block) crc = crc32(crc, data.data() + at, uInt(block));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(65536 / block * block));
}

}  // namespace

BENCHMARK(BM_UpdateCrc);
BENCHMARK(BM_ZlibCrc32);
BENCHMARK(BM_BytewiseCrc);
// In crcUpdate, 30 bytes take one 16-byte step and 14 single ones; 1024 take 64 steps and no tail.
BENCHMARK(BM_UpdateCrcShort)->Arg(30)->Arg(1024);
BENCHMARK(BM_ZlibCrc32Short)->Arg(30)->Arg(1024);
