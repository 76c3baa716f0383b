// pack/split_entry_test.cpp - an entry parsed in pieces by the pool's workers comes out as
// one engine writes it, byte for byte, whether the pieces join or each resumes the one before;
// and the run's window ends where the whole compression leaves it.
#include "pack/split_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "pack/pack_test_support.h"

namespace {

using namespace pack_testing;
using testing_support::randomBytes;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

enum class Kind { text, mixed, audio, runs };

std::string inputOf(Kind kind, size_t size) {
    std::string s;
    switch (kind) {
    case Kind::text:
        return sampleText(size, 5);
    case Kind::mixed:
        // Stretches that parse very differently, so that pieces start in each: text, bytes that
        // do not compress, long repeats (matches of the longest length) and text again.
        while (s.size() < size) {
            s += sampleText(90000, unsigned(s.size()));
            s += randomBytes(70000, unsigned(s.size()));
            s += std::string(50000, char('a' + s.size() % 7));
            s += sampleText(30000, 3);
        }
        return s.substr(0, size);
    case Kind::audio:
        // An 8-bit tone with noise: few long matches, many near ones.
        for (size_t i = 0; i < size; ++i)
            s += char(128 + int(90 * std::sin(double(i) * 0.07)) + int(i * 2654435761u >> 29));
        return s;
    case Kind::runs:
        for (size_t i = 0; s.size() < size; ++i) s += std::string(1 + i % 600, char(i % 3));
        return s.substr(0, size);
    }
    return s;
}

struct Outcome {
    Packed packed;
    SplitCounts counts;
    std::unique_ptr<Engine> engine;
};

// The entry compressed by compressEntrySplit on a pool of three workers.
Outcome splitRun(const std::string& path, int level, const EngineSwitches& switches, const SplitShape& shape,
                 uint32_t archivePosition) {
    Outcome out;
    out.engine = std::make_unique<Engine>(paramsFor(level, switches, &out.packed));
    PackPool pool(paramsFor(level, switches, nullptr), 3);
    const int handle = openFileForReading(path.c_str(), switches.fileTypeSwitch == 1);
    EXPECT_GE(handle, 0) << path;
    startInput(out.engine->input, handle);
    out.counts = compressEntrySplit(*out.engine, pool, archivePosition, shape);
    closeFile(handle);
    out.packed.crc = inputCrc(out.engine->input);
    out.packed.inputCount = out.engine->input.byteCount;
    return out;
}

void expectSameWindow(const MatchFinder& a, const MatchFinder& b) {
    EXPECT_EQ(a.curPos + a.bytesAhead, b.curPos + b.bytesAhead);
    EXPECT_EQ(a.windowBase, b.windowBase);
    EXPECT_EQ(0, std::memcmp(a.window, b.window, sizeof a.window)) << "the windows differ";
}

TEST(SplitEntry, PiecesJoinToTheBytesOfOneEngine) {
    struct Case {
        int level;
        Kind kind;
        size_t size;
        EngineSwitches switches;
        uint32_t archivePosition;
    };
    const EngineSwitches md{.maxDistance = 1000};
    const EngineSwitches far{.farDistance = 0};
    const EngineSwitches smallBlocks{.huffmanBuffer = 1024};
    const EngineSwitches largeBlocks{.huffmanBuffer = 65534};
    const EngineSwitches sound{.fileTypeSwitch = 9};
    const EngineSwitches text{.fileTypeSwitch = 1};
    const Case cases[] = {
        {4, Kind::mixed, 1400000, {}, 0},          {5, Kind::text, 1000000, {}, 7},
        {6, Kind::runs, 900000, {}, 0},            {7, Kind::mixed, 1500000, {}, 1},
        {7, Kind::audio, 800000, sound, 0},        {7, Kind::mixed, 1200000, md, 0},
        {7, Kind::mixed, 1200000, far, 0},         {8, Kind::text, 700000, smallBlocks, 3},
        {9, Kind::mixed, 1000000, largeBlocks, 0}, {9, Kind::audio, 600000, {}, 0},
        {6, Kind::text, 700000, text, 0},          {7, Kind::mixed, 147457 * 3, {}, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", kind " + std::to_string(int(c.kind)) + ", " +
                     std::to_string(c.size) + " bytes");
        std::string input = inputOf(c.kind, c.size);
        if (c.switches.fileTypeSwitch == 1)
            for (size_t i = 80; i < input.size(); i += 81) input[i] = '\n';
        writeFile(dir / "input", input);
        Packed serial;
        auto one = std::make_unique<Engine>(paramsFor(c.level, c.switches, &serial));
        compressInto(*one, serial, input, c.switches.fileTypeSwitch == 1, c.archivePosition);

        const Outcome split = splitRun(dir / "input", c.level, c.switches, {0, JOIN_REACH}, c.archivePosition);
        EXPECT_GE(split.counts.pieces, 3u);
        EXPECT_EQ(split.counts.joins + split.counts.resumes + 1, split.counts.pieces);
        EXPECT_GT(split.counts.joins, 0u);
        EXPECT_EQ(split.packed.crc, serial.crc);
        EXPECT_EQ(split.packed.inputCount, serial.inputCount);
        ASSERT_EQ(split.packed.bytes.size(), serial.bytes.size());
        EXPECT_TRUE(split.packed.bytes == serial.bytes) << "the compressed bytes differ";
        // The archive's alignment of the pieces handed over is kept too.
        EXPECT_EQ(split.packed.pieceSizes, serial.pieceSizes);
        expectSameWindow(split.engine->finder, one->finder);
    }
}

// With no join sought, every piece after the first is dropped and the parse before it goes on
// from its copied state through the piece's reads: the fallback, taken here every time.
TEST(SplitEntry, PiecesThatDoNotJoinAreParsedOnFromThePieceBefore) {
    TempDir dir;
    for (const int level : {4, 7, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string input = inputOf(Kind::mixed, 1100000);
        writeFile(dir / "input", input);
        const Packed serial = compressBytes(input, level);
        const Outcome split = splitRun(dir / "input", level, {}, {0, 0}, 0);
        EXPECT_GE(split.counts.pieces, 3u);
        EXPECT_EQ(split.counts.resumes + 1, split.counts.pieces);
        EXPECT_EQ(split.counts.joins, 0u);
        EXPECT_TRUE(split.packed.bytes == serial.bytes) << "the compressed bytes differ";
    }
}

// An entry read ahead: its reads are in a log and the run's window has moved on past it. Split
// from the log after an earlier entry, it comes out as the run's own engine writes it after that
// entry (the window bytes past its end included).
TEST(SplitEntry, AnEntryReadAheadIsSplitFromItsReads) {
    TempDir dir;
    for (const int level : {5, 7, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string first = sampleText(300000, 8);
        const std::string second = inputOf(Kind::mixed, 900000) + first.substr(0, 2000);
        const Packed serial = compressAfter(first, second, level);

        // Read ahead as the run does: the window moves on, the second entry's reads are logged.
        writeFile(dir / "first", first);
        writeFile(dir / "second", second);
        Packed split;
        auto shadow = std::make_unique<Engine>(paramsFor(level, {}, &split));
        ReadLog log;
        replayFile(*shadow, dir / "first", nullptr);
        replayFile(*shadow, dir / "second", &log);
        const MatchFinder& mf = shadow->finder;
        uint8_t tail[STALE_TAIL];
        std::memcpy(tail, mf.window + mf.curPos + mf.bytesAhead, STALE_TAIL);

        PackPool pool(paramsFor(level, {}, nullptr), 3);
        HeldSplit held(*shadow, pool, log, tail, {0, JOIN_REACH});
        const SplitCounts counts = held.finish(0);
        EXPECT_GE(counts.pieces, 3u);
        EXPECT_TRUE(split.bytes == serial.bytes) << "the compressed bytes differ";
    }
}

}  // namespace
