// pack/optimal_parse_test.cpp - level 10: entries of several pieces decode to their input, no
// match reaches past the distance limit, and the bytes are the same whichever way the entry
// reaches the engine (a file, a log of its reads, pieces on the workers, read ahead or not).
#include "pack/optimal_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "extract/decode.h"
#include "pack/pack_test_support.h"
#include "pack/split_entry.h"

namespace {

using namespace pack_testing;
using testing_support::randomBytes;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

// Text, bytes that do not compress, a long run, a tone: stretches that parse very differently,
// so that pieces start in each; more than two pieces long.
std::string mixedInput(size_t size) {
    std::string s;
    while (s.size() < size) {
        s += sampleText(300000, unsigned(s.size()));
        s += randomBytes(90000, unsigned(s.size()));
        s += std::string(70000, char('a' + s.size() % 7));
        for (int i = 0; i < 200000; ++i) s += char(128 + int(90 * std::sin(i * 0.07)) + int(unsigned(i) * 2654435761u >> 29));
    }
    return s.substr(0, size);
}

std::string decode(const Packed& p, size_t size) {
    std::string out(size, '\0');
    const bool ok = decodeEntryData(1, reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size(),
                                    reinterpret_cast<uint8_t*>(out.data()), size);
    return ok ? out : "(decoder refused the data)";
}

TEST(OptimalParse, EntriesOfSeveralPiecesDecodeToTheirInput) {
    const std::string input = mixedInput(OPTIMAL_PIECE + 300000);
    for (const int32_t md : {65276, 1000}) {
        SCOPED_TRACE("-md " + std::to_string(md));
        EngineSwitches switches;
        switches.maxDistance = md;
        const Packed p = compressBytes(input, OPTIMAL_LEVEL, switches, 7);
        EXPECT_EQ(p.inputCount, input.size());
        EXPECT_LT(p.bytes.size(), input.size() / 2);
        EXPECT_TRUE(decode(p, input.size()) == input);
        // A progress report per piece, the last at the end.
        ASSERT_EQ(p.progress.size(), 2u);
        EXPECT_EQ(p.progress.back(), input.size());
    }
}

// The only repeats of the input lie 30000 bytes back: within the far limit they make it
// compress, beyond -md 26624 it does not (a match that reached that far would not decode in
// an extractor of that window; the round trips through arj check that too).
TEST(OptimalParse, NoMatchReachesPastTheDistanceLimit) {
    const std::string block = randomBytes(30000, 4);
    std::string input;
    for (int i = 0; i < 12; ++i) input += block;
    EngineSwitches md;
    md.maxDistance = 26624;
    const Packed far = compressBytes(input, OPTIMAL_LEVEL);
    const Packed near = compressBytes(input, OPTIMAL_LEVEL, md);
    EXPECT_LT(far.bytes.size(), input.size() / 5);
    EXPECT_GT(near.bytes.size(), input.size() - input.size() / 50);
    EXPECT_TRUE(decode(far, input.size()) == input);
    EXPECT_TRUE(decode(near, input.size()) == input);
}

TEST(OptimalParse, SmallerThanLevelNine) {
    for (const std::string& input : {sampleText(400000, 2), mixedInput(700000)}) {
        const Packed nine = compressBytes(input, 9);
        const Packed ten = compressBytes(input, OPTIMAL_LEVEL);
        EXPECT_LT(ten.bytes.size(), nine.bytes.size());
        EXPECT_TRUE(decode(ten, input.size()) == input);
    }
}

// The tiny entries: no bytes, one, two, a few; every item count of a short entry.
TEST(OptimalParse, TinyEntries) {
    for (const std::string& input : {std::string(), std::string("x"), std::string("yy"), std::string("abcabcabc"),
                                     std::string(300, 'r'), sampleText(1000, 9)}) {
        const Packed p = compressBytes(input, OPTIMAL_LEVEL);
        EXPECT_EQ(p.inputCount, input.size());
        if (input.empty()) {
            EXPECT_TRUE(p.bytes.empty());
        } else {
            EXPECT_TRUE(decode(p, input.size()) == input) << input.size() << " bytes";
        }
    }
}

// The same entry from a file, from a log of its reads (a worker's whole entry), in pieces on
// the workers as the file is read, and in pieces from a log read ahead after another entry:
// the same bytes, handed to the sink in the same pieces.
TEST(OptimalParse, TheSameBytesWhicheverWayTheEntryComes) {
    TempDir dir;
    const std::string first = sampleText(200000, 3);
    const std::string input = mixedInput(OPTIMAL_PIECE + 123457);
    writeFile(dir / "first", first);
    writeFile(dir / "input", input);
    for (const uint32_t position : {32767u}) {
        SCOPED_TRACE(position);
        Packed serial;
        auto one = std::make_unique<Engine>(paramsFor(OPTIMAL_LEVEL, {}, &serial));
        compressInto(*one, serial, input, false, position);

        // A log of the reads, as the run takes them ahead of its workers.
        Packed logged;
        auto shadow = std::make_unique<Engine>(paramsFor(OPTIMAL_LEVEL, {}, &logged));
        ReadLog log;
        replayFile(*shadow, dir / "first", nullptr);
        replayFile(*shadow, dir / "input", &log);
        ASSERT_EQ(log.bytes.size(), input.size());
        {
            auto worker = std::make_unique<Engine>(paramsFor(OPTIMAL_LEVEL, {}, &logged));
            startReplay(worker->input, log, nullptr);
            compressEntry(*worker, position);
            EXPECT_EQ(worker->input.byteCount, input.size());
        }
        EXPECT_TRUE(logged.bytes == serial.bytes) << "a log's bytes differ";
        EXPECT_EQ(logged.pieceSizes, serial.pieceSizes);

        for (const unsigned workers : {3u}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            PackPool pool(paramsFor(OPTIMAL_LEVEL, {}, nullptr), workers);
            Packed split;
            auto engine = std::make_unique<Engine>(paramsFor(OPTIMAL_LEVEL, {}, &split));
            const int handle = openFileForReading((dir / "input").c_str(), false);
            ASSERT_GE(handle, 0);
            startInput(engine->input, handle);
            compressEntrySplit(*engine, pool, position, {});
            closeFile(handle);
            EXPECT_EQ(engine->input.byteCount, input.size());
            EXPECT_EQ(inputCrc(engine->input), serial.crc);
            EXPECT_TRUE(split.bytes == serial.bytes) << "the split's bytes differ";
            EXPECT_EQ(split.pieceSizes, serial.pieceSizes);
            EXPECT_EQ(split.progress, serial.progress);

            Packed held;
            shadow->params.sink = {captureSink, &held};
            shadow->encoder.bits.sink = shadow->params.sink;
            uint8_t tail[STALE_TAIL] = {};
            HeldSplit ahead(*shadow, pool, log, tail, {});
            ahead.finish(position);
            EXPECT_TRUE(held.bytes == serial.bytes) << "the bytes of the entry read ahead differ";
            EXPECT_EQ(held.pieceSizes, serial.pieceSizes);
        }
    }
}

}  // namespace
