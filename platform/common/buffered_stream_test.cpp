// platform/common/buffered_stream_test.cpp - seeks among the bytes a stream read ahead, the
// position a stream keeps without asking the system, the patch of bytes still in its buffer,
// and the end of a file handle once met, on real files (the same tests run for every platform).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// Reads and seeks of every reach on a stream read ahead: steps inside the bytes held, back
// behind a read that went past the buffer, across the buffer and to the ends. Every read must
// give the file's bytes at the position a plain file would be at.
TEST(Streams, SeeksAmongReadAheadBytesReadTheFile) {
    TempDir dir;
    const std::string path = dir / "s.bin";
    const std::string data = testing_support::randomBytes(400000, 4);
    writeFile(path, data);
    PlatformStream* s = openStream(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    std::vector<char> buffer(200000);
    int64_t at = 0;
    const auto readAndCheck = [&](size_t request) {
        const size_t n = readStream(s, buffer.data(), request);
        const size_t expected = std::min<size_t>(request, data.size() - size_t(at));
        ASSERT_EQ(n, expected) << "at " << at;
        ASSERT_EQ(std::string(buffer.data(), n), data.substr(size_t(at), n)) << "at " << at;
        at += int64_t(n);
    };
    const auto seekAndCheck = [&](int64_t offset, SeekOrigin origin) {
        ASSERT_TRUE(seekStream(s, offset, origin));
        at = origin == seekStart ? offset : origin == seekEnd ? int64_t(data.size()) + offset : at + offset;
        ASSERT_EQ(tellStream(s), at);
    };
    // The read past the buffer (140000) leaves the bytes before it in the buffer no more.
    readAndCheck(100);
    seekAndCheck(500, seekCurrent);
    readAndCheck(10);
    seekAndCheck(-610, seekCurrent);
    readAndCheck(70000);
    readAndCheck(140000);
    seekAndCheck(-5, seekCurrent);
    readAndCheck(20);
    seekAndCheck(-100000, seekCurrent);
    readAndCheck(3);
    seekAndCheck(70000, seekCurrent);
    readAndCheck(5000);
    seekAndCheck(-30, seekEnd);
    readAndCheck(100);
    seekAndCheck(0, seekStart);
    readAndCheck(1);
    std::mt19937 random(11);
    for (int i = 0; i < 2000 && !testing::Test::HasFatalFailure(); ++i) {
        const unsigned pick = random() % 4;
        if (pick == 0) {
            readAndCheck(random() % 2 ? random() % 300 : random() % 150000);
        } else if (pick == 1) {
            const int64_t step = int64_t(random() % 140000) - 70000;
            if (at + step >= 0 && at + step <= int64_t(data.size())) seekAndCheck(step, seekCurrent);
        } else if (pick == 2) {
            const int64_t step = int64_t(random() % 600) - 300;
            if (at + step >= 0 && at + step <= int64_t(data.size())) seekAndCheck(step, seekCurrent);
        } else {
            seekAndCheck(int64_t(random() % data.size()), seekStart);
        }
    }
    EXPECT_TRUE(closeStream(s));
}

// Random writes, reads, seeks and patches on an updated stream, each checked against a model
// of the file: tell must give the model's position after every step, a patch must land where
// it says, and the file must end as the model. Small and buffer-sized requests mix, so the
// steps cross the buffer's flushes, its read-ahead and the requests that bypass it.
TEST(Streams, PositionAndPatchesFollowTheFileThroughEveryOperation) {
    TempDir dir;
    const std::string path = dir / "m.bin";
    std::string model = testing_support::randomBytes(150000, 5);
    writeFile(path, model);
    PlatformStream* s = openStream(path.c_str(), "r+b");
    ASSERT_NE(s, nullptr);
    int64_t at = 0;
    std::mt19937 random(3);
    const auto size = [&](unsigned large) { return size_t(random() % 2 ? random() % 300 : random() % large); };
    std::vector<char> buffer(140000);
    size_t patchesInBuffer = 0;
    for (int step = 0; step < 3000 && !testing::Test::HasFatalFailure(); ++step) {
        switch (random() % 6) {
        case 0: {   // write
            const std::string bytes = testing_support::randomBytes(size(100000), unsigned(step));
            ASSERT_EQ(writeStream(s, bytes.data(), bytes.size()), bytes.size());
            if (size_t(at) + bytes.size() > model.size()) model.resize(size_t(at) + bytes.size());
            model.replace(size_t(at), bytes.size(), bytes);
            at += int64_t(bytes.size());
            break;
        }
        case 1: {   // read
            const size_t n = readStream(s, buffer.data(), size(140000));
            ASSERT_EQ(std::string(buffer.data(), n), model.substr(size_t(at), n)) << "at " << at;
            at += int64_t(n);
            break;
        }
        case 2: {   // seek
            const int64_t to = int64_t(random() % (model.size() + 1));
            const SeekOrigin origin = SeekOrigin(random() % 3);
            const int64_t offset = origin == seekStart ? to : origin == seekCurrent ? to - at : to - int64_t(model.size());
            ASSERT_TRUE(seekStream(s, offset, origin));
            at = to;
            break;
        }
        case 3: {   // a patch of earlier bytes, perhaps still buffered
            const int64_t back = std::min<int64_t>(at, int64_t(random() % 2000));
            const std::string bytes = testing_support::randomBytes(size_t(random() % (back + 1)), unsigned(step));
            if (overwriteBuffered(s, at - back, bytes.data(), bytes.size())) {
                model.replace(size_t(at - back), bytes.size(), bytes);
                ++patchesInBuffer;
            }
            break;
        }
        case 4: {   // a seek, a small write and a patch of it: always still in the buffer
            const int64_t to = int64_t(random() % (model.size() + 1));
            ASSERT_TRUE(seekStream(s, to, seekStart));
            const std::string bytes = testing_support::randomBytes(1 + random() % 2000, unsigned(step));
            ASSERT_EQ(writeStream(s, bytes.data(), bytes.size()), bytes.size());
            if (size_t(to) + bytes.size() > model.size()) model.resize(size_t(to) + bytes.size());
            model.replace(size_t(to), bytes.size(), bytes);
            at = to + int64_t(bytes.size());
            const std::string patch = "patched";
            const size_t n = std::min(patch.size(), bytes.size());
            ASSERT_TRUE(overwriteBuffered(s, to, patch.data(), n));
            model.replace(size_t(to), n, patch.substr(0, n));
            // Before the buffer's first byte, or past its last: not the buffer's to patch.
            if (to > 0) {
                EXPECT_FALSE(overwriteBuffered(s, to - 1, patch.data(), 2));
            }
            EXPECT_FALSE(overwriteBuffered(s, at - 1, patch.data(), 2));
            break;
        }
        default:
            ASSERT_TRUE(flushStream(s));
            break;
        }
        ASSERT_EQ(tellStream(s), at) << "step " << step;
    }
    EXPECT_GT(patchesInBuffer, 100u);
    ASSERT_TRUE(closeStream(s));
    EXPECT_TRUE(testing_support::readFile(path) == model) << "the file differs from the model";
}

// A handle read without a stream keeps the end once a read met it: the next read answers 0
// although the file has grown since (one reading of the file, as the archive records it),
// until a seek starts the reading again. A read that stopped exactly at the end without
// meeting it reads on, and the end of a closed handle does not stick to the next file (nor
// to a handle that is none).
TEST(FileHandles, TheEndOnceMetStaysUntilASeek) {
    TempDir dir;
    const std::string path = dir / "grows.bin";
    writeFile(path, std::string(1000, 'a'));
    char buffer[4096];

    int h = openFileForReading(path.c_str(), false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(::readFile(h, buffer, 1000), 1000);   // exactly the size: the end is not met yet
    PlatformStream* append = openStream(path.c_str(), "ab");
    ASSERT_NE(append, nullptr);
    ASSERT_EQ(writeStream(append, "bbbb", 4), 4u);
    ASSERT_TRUE(flushStream(append));
    EXPECT_EQ(::readFile(h, buffer, sizeof buffer), 4);   // short: the end was met
    ASSERT_EQ(writeStream(append, "cccc", 4), 4u);
    ASSERT_TRUE(closeStream(append));
    EXPECT_EQ(::readFile(h, buffer, sizeof buffer), 0);
    ASSERT_TRUE(seekFile(h, 0));
    EXPECT_EQ(::readFile(h, buffer, sizeof buffer), 1008);
    closeFile(h);

    writeFile(dir / "other.bin", "xyz");
    h = openFileForReading((dir / "other.bin").c_str(), false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(::readFile(h, buffer, sizeof buffer), 3);
    closeFile(h);
    EXPECT_EQ(::readFile(-1, buffer, sizeof buffer), -1) << "no handle is no end of a file";
}

// A handle opened in binary mode and read to its end starts again at the first byte in text
// mode, as if it had been opened so; a handle in text mode already is refused.
TEST(FileHandles, RestartInTextModeReadsFromTheStart) {
    TempDir dir;
    const std::string path = dir / "lines.txt";
    writeFile(path, "one\r\ntwo\r\n\x1a");
    char buffer[64];
    const int h = openFileForReading(path.c_str(), false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(::readFile(h, buffer, sizeof buffer), 11);
    EXPECT_EQ(::readFile(h, buffer, sizeof buffer), 0);
    ASSERT_TRUE(restartInTextMode(h));
    const long got = ::readFile(h, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, size_t(got > 0 ? got : 0)), "one\ntwo\n");
    EXPECT_FALSE(restartInTextMode(h));
    ASSERT_TRUE(seekFile(h, 0));   // the stored copy's rewind: text mode again
    EXPECT_EQ(::readFile(h, buffer, sizeof buffer), 8);
    closeFile(h);
}

}  // namespace

// Positions past 4 GiB on a sparse file, through the stream and through a handle: seeks from
// each origin, the position told, the length, a size set, and the bytes found where they were
// written. Skipped where the file system holds no such file.
TEST(Streams, PositionsPast4GiBKeepTheirHighBits) {
    TempDir dir;
    const std::string path = dir / "big.bin";
    constexpr int64_t far = (int64_t(5) << 30) + 3;   // 5 GiB and a bit
    PlatformStream* s = openStream(path.c_str(), "wb+");
    ASSERT_NE(s, nullptr);
    if (!seekStream(s, far, seekStart) || writeStream(s, "far out", 7) != 7 || !flushStream(s)) {
        closeStream(s);
        GTEST_SKIP() << "the file system holds no file past 4 GiB";
    }
    EXPECT_EQ(tellStream(s), far + 7);
    EXPECT_EQ(fileLength(streamHandle(s)), far + 7);
    ASSERT_TRUE(seekStream(s, -7, seekEnd));
    EXPECT_EQ(tellStream(s), far);
    char got[8] = {};
    ASSERT_EQ(readStream(s, got, 7), 7u);
    EXPECT_STREQ(got, "far out");
    // Back across the 4 GiB line and forward again from the position.
    ASSERT_TRUE(seekStream(s, -(int64_t(2) << 30), seekCurrent));
    EXPECT_EQ(tellStream(s), far + 7 - (int64_t(2) << 30));
    ASSERT_TRUE(seekStream(s, int64_t(2) << 30, seekCurrent));
    EXPECT_EQ(tellStream(s), far + 7);
    ASSERT_TRUE(setFileSize(streamHandle(s), far + 3));
    EXPECT_EQ(fileLength(streamHandle(s)), far + 3);
    EXPECT_TRUE(closeStream(s));

    const int handle = openFileForReading(path.c_str(), false);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(fileLength(handle), far + 3);
    ASSERT_TRUE(seekFile(handle, far + 1));
    char tail[3] = {};
    EXPECT_EQ(readFile(handle, tail, sizeof tail), 2);
    EXPECT_EQ(std::string(tail, 2), "ar");
    closeFile(handle);
}
