// pack/pack_pool_test.cpp - entries compressed on the pool's workers come out as the run's own
// engine writes them after the same earlier entries, and a stop inside a worker reaches the
// caller as a failed job.
#include "pack/pack_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pack/pack_test_support.h"

namespace {

using namespace pack_testing;
using testing_support::randomBytes;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(PackPool, AWorkerWritesTheBytesOfTheSerialRun) {
    enum Kind { text, random, repeatAtTheEnd };
    struct Case {
        int level;
        size_t before;   // bytes of the entry written before
        size_t size;     // of the entry compared
        Kind kind;
    };
    // Short entries read the bytes the earlier entry left past their end; long ones slide.
    const Case cases[] = {
        {1, 5000, 0, text},       {2, 200000, 3, text},   {3, 70000, 1000, text},
        {4, 140000, 40000, text}, {5, 131072, 257, text}, {6, 400000, 129000, text},
        {7, 300000, 2000, random}, {8, 10, 400000, text},  {9, 196349, 131073, text},
        {9, 250000, 300, text},   {3, 5000, 0, repeatAtTheEnd}, {7, 5000, 0, repeatAtTheEnd},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string sample = sampleText(c.before + c.size, unsigned(c.level));
        std::string first = sample.substr(0, c.before);
        std::string second = c.kind == random ? randomBytes(c.size, 9) : sample.substr(0, c.size);
        if (c.kind == repeatAtTheEnd) {
            // The entry ends in a string it holds twice before, once followed by 'A' and nearer
            // by 'B'. The earlier entry left an 'A' just past its end: there the farther one
            // matches a byte longer, and wins, although no match may cover that byte.
            second = "xHELLOWORLD_A" + randomBytes(1000, 1) + "HELLOWORLD_B" + randomBytes(1000, 2) +
                     "HELLOWORLD_";
            first = randomBytes(second.size() + 1000, 3);
            first[second.size()] = 'A';
        }
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(first.size()) +
                     " then " + std::to_string(second.size()) + " bytes");

        const Packed serial = compressAfter(first, second, c.level);

        writeFile(dir / "first", first);
        writeFile(dir / "second", second);
        auto shadow = std::make_unique<Engine>(paramsFor(c.level, {}, nullptr));
        replayFile(*shadow, dir / "first", nullptr);
        PackJob job;
        job.keepLimit = UINT64_MAX;
        replayFile(*shadow, dir / "second", &job.input);
        const MatchFinder& mf = shadow->finder;
        std::memcpy(job.windowTail, mf.window + mf.curPos + mf.bytesAhead, STALE_TAIL);

        PackPool pool(paramsFor(c.level, {}, nullptr), 2);
        pool.submit(job);
        pool.wait(job);
        ASSERT_FALSE(job.failed) << job.failMessage;
        EXPECT_EQ(job.packedTotal, serial.bytes.size());
        EXPECT_TRUE(std::string(job.packed.begin(), job.packed.end()) == serial.bytes);
    }
}

TEST(PackPool, AStopInAWorkerFailsItsJobAndLeavesThePoolWorking) {
    PackPool pool(paramsFor(6, {}, nullptr), 1);
    PackJob bad;
    bad.keepLimit = UINT64_MAX;
    bad.input.bytes.assign(200000, 'x');
    bad.input.reads = {200000};   // larger than any read the window asks for
    pool.submit(bad);
    PackJob good;
    good.keepLimit = 10;          // kept only below 10 bytes: counted, not kept
    good.input.bytes.assign(5000, 'y');
    good.input.reads = {5000};
    pool.submit(good);
    pool.wait(bad);
    pool.wait(good);
    EXPECT_TRUE(bad.failed);
    EXPECT_TRUE(bad.internal);
    EXPECT_NE(bad.failMessage.find("replayed read"), std::string::npos) << bad.failMessage;
    EXPECT_FALSE(good.failed);
    EXPECT_GE(good.packedTotal, 10u);
    EXPECT_TRUE(good.packed.empty());
}

}  // namespace
