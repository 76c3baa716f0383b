// platform/posix/file_io_test.cpp - buffered streams and file handles on real files: text mode
// (carriage returns, Ctrl-Z, request boundaries, buffer boundaries), rewriting written data,
// and failed writes that must not pass for complete ones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// The text-mode rule, applied to a whole file for a sequence of requests of one size.
std::vector<std::string> modelTextReads(const std::string& file, size_t request, size_t calls) {
    // The position outlives each call, so a request resumes right after the last byte taken. A
    // Ctrl-Z is consumed by the request it ends and never returned.
    std::vector<std::string> results;
    size_t at = 0;
    for (size_t call = 0; call < calls; ++call) {
        std::string got;
        // The size is tested before a byte is taken, so a full request never looks at what
        // follows. For "abc", Ctrl-Z, "de" with request 3, the first call stops at offset 3, the
        // second takes only the Ctrl-Z and gives "", the third gives "de".
        while (got.size() < request && at < file.size()) {
            const char b = file[at++];
            if (b == '\r') continue;
            if (b == '\x1A') break;
            got += b;
        }
        results.push_back(got);
    }
    return results;
}

// Makes the same calls through a real text-mode handle, so the result compares element by element
// with modelTextReads.
std::vector<std::string> handleTextReads(const std::string& path, size_t request, size_t calls) {
    const int h = openFileForReading(path.c_str(), true);
    EXPECT_GE(h, 0);
    std::vector<std::string> results;
    std::string buffer(request, '\0');
    for (size_t call = 0; call < calls; ++call) {
        // The :: is needed: the using declaration above makes plain readFile the test helper that
        // returns a whole file.
        const long got = ::readFile(h, buffer.data(), request);
        EXPECT_GE(got, 0);
        results.push_back(buffer.substr(0, size_t(got)));
    }
    closeFile(h);
    return results;
}

// The length of reads is also the number of calls made, so a trailing "" checks that the end of
// the file gives 0 bytes, not an error.
struct TextCase {
    const char* name;
    std::string file;
    size_t request;
    std::vector<std::string> reads;   // results of successive requests
};

TEST(TextMode, RequestsFollowTheCarriageReturnAndCtrlZRules) {
    // Some literals are split after \x1A because a hex escape takes every hex digit that follows:
    // "\x1Acd" would be one oversized character.
    const TextCase cases[] = {
        {"CR LF pair", "a\r\nb\x1A", 100, {"a\nb", ""}},
        {"lone CR", "a\rb", 100, {"ab", ""}},
        {"Ctrl-Z mid-file ends one request", "ab\x1A" "cd", 100, {"ab", "cd", ""}},
        {"Ctrl-Z after CRs only gives 0", "\r\r\x1Axy", 100, {"", "xy", ""}},
        {"full request leaves the Ctrl-Z to the next", "abc\x1A" "de", 3, {"abc", "", "de", ""}},
        {"dropped CRs are made up by reading on", "a\r\r\rbcd", 3, {"abc", "d", ""}},
        {"two Ctrl-Z in a row", "a\x1A\x1A" "b", 10, {"a", "", "b", ""}},
        {"LF CR stays LF", "a\n\rb", 10, {"a\nb", ""}},
        {"empty file", "", 10, {"", ""}},
    };
    TempDir dir;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "t.txt";
        writeFile(path, c.file);
        EXPECT_EQ(handleTextReads(path, c.request, c.reads.size()), c.reads);
        EXPECT_EQ(modelTextReads(c.file, c.request, c.reads.size()), c.reads);   // the model agrees
    }
}

TEST(TextMode, AgreesWithTheRuleAcrossBufferBoundaries) {
    // Long text with CR LF line ends, lone CRs and a few Ctrl-Z, some placed exactly at the
    // 64 KB steps where the platform's buffer refills.
    std::mt19937 random(5);
    // The generator's seed is fixed, so each run builds the same file.
    std::string file;
    while (file.size() < 300000) {
        const unsigned r = random() % 100;
        file += r < 8 ? "\r\n" : r < 10 ? "\r" : r < 11 ? "\x1A" : std::string(1, char('a' + r % 26));
    }
    // Bytes are overwritten, not inserted, so the offsets stay exact: the CR is the last byte
    // before the step and its LF the first one after it.
    for (size_t boundary : {65536u, 131072u, 196608u}) {
        file[boundary - 1] = '\r';
        file[boundary] = '\n';
    }
    // 262144 is the fourth 64 KB step; here the byte after the boundary ends the request, with a
    // dropped CR just before it.
    file[262144] = '\x1A';
    file[262143] = '\r';
    TempDir dir;
    const std::string path = dir / "long.txt";
    writeFile(path, file);
    // The sizes around 65536 make requests end just before, on and just after a refill; 131072
    // spans two steps.
    for (size_t request : {1u, 7u, 1024u, 65535u, 65536u, 65537u, 131072u}) {
        SCOPED_TRACE(request);
        // Each Ctrl-Z cuts one request short. A loop step adds about 1.08 bytes, so 300000 bytes
        // take some 278000 steps, and 1% of them gives about 2800 Ctrl-Z, which the extra 3000
        // calls cover.
        const size_t calls = file.size() / request + 3000;   // runs past the end
        ASSERT_EQ(handleTextReads(path, request, calls), modelTextReads(file, request, calls));
    }
}

TEST(TextMode, StreamsAndRestartedHandlesReadTheSame) {
    TempDir dir;
    const std::string path = dir / "t.txt";
    writeFile(path, "line 1\r\nline 2\r\n\x1A");
    PlatformStream* s = openStream(path.c_str(), "rt");
    ASSERT_NE(s, nullptr);
    char buffer[64];
    // The file has 17 bytes; without two CRs and the Ctrl-Z, 14 remain.
    EXPECT_EQ(readStream(s, buffer, sizeof buffer), 14u);
    EXPECT_EQ(std::string(buffer, 14), "line 1\nline 2\n");
    EXPECT_TRUE(closeStream(s));

    const int h = openFileForReading(path.c_str(), true);
    EXPECT_EQ(::readFile(h, buffer, 4), 4);
    // The text handle has a stream behind it, so the seek must also account for bytes that were
    // read ahead but not yet handed out.
    EXPECT_TRUE(seekFile(h, 0));                 // text mode restarts from the start
    EXPECT_EQ(::readFile(h, buffer, sizeof buffer), 14);
    closeFile(h);

    const int binary = openFileForReading(path.c_str(), false);
    EXPECT_EQ(::readFile(binary, buffer, sizeof buffer), 17);   // binary translates nothing
    EXPECT_EQ(fileLength(binary), 17);
    closeFile(binary);
}

TEST(Streams, WrittenDataCanBeRewrittenAndReadBack) {
    TempDir dir;
    const std::string path = dir / "a.bin";
    const std::string big = testing_support::randomBytes(200000, 3);
    PlatformStream* s = openStream(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeStream(s, "HEADER--", 8), 8u);
    EXPECT_EQ(writeStream(s, big.data(), big.size()), big.size());   // bypasses the buffer
    EXPECT_EQ(writeStream(s, "tail", 4), 4u);
    EXPECT_EQ(tellStream(s), int64_t(8 + big.size() + 4));
    // fileLength flushes the handle's stream before asking for the size, otherwise the pending
    // "tail" would be missing.
    EXPECT_EQ(fileLength(streamHandle(s)), int64_t(8 + big.size() + 4));   // buffered bytes count
    // Offsets 2 and 3 hold "AD", so "HEADER--" becomes "HExyER--" and the position ends at 4.
    EXPECT_TRUE(seekStream(s, 2, seekStart));
    EXPECT_EQ(writeStream(s, "xy", 2), 2u);
    EXPECT_EQ(tellStream(s), 4);
    EXPECT_TRUE(seekStream(s, 0, seekEnd));
    EXPECT_EQ(writeStream(s, "!", 1), 1u);
    EXPECT_TRUE(closeStream(s));
    EXPECT_EQ(readFile(path), "HExyER--" + big + "tail!");

    // Update mode: a write after reads lands where the reads stopped.
    s = openStream(path.c_str(), "r+b");
    ASSERT_NE(s, nullptr);
    char head[3];
    EXPECT_EQ(readStream(s, head, 3), 3u);
    EXPECT_EQ(tellStream(s), 3);
    // The descriptor may be far ahead after the read, yet the byte must land at 3, turning "HExy"
    // into "HExZ".
    EXPECT_EQ(writeStream(s, "Z", 1), 1u);
    // Counts from the stream's own position: 4 - 2 = 2, where "xZE" starts.
    EXPECT_TRUE(seekStream(s, -2, seekCurrent));
    EXPECT_EQ(readStream(s, head, 3), 3u);
    EXPECT_EQ(std::string(head, 3), "xZE");
    EXPECT_TRUE(setFileSize(streamHandle(s), 5));
    EXPECT_TRUE(closeStream(s));
    EXPECT_EQ(readFile(path), "HExZE");
}

TEST(Streams, LargeAndSmallReadsMix) {
    TempDir dir;
    const std::string path = dir / "r.bin";
    const std::string data = testing_support::randomBytes(300001, 9);
    writeFile(path, data);
    PlatformStream* s = openStream(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    std::string got;
    std::vector<char> buffer(140000);
    // The first five requests take 205550 bytes, so the sixth gets only the remaining 94451 and
    // the last gets 0.
    for (size_t request : {1u, 10u, 140000u, 65536u, 3u, 140000u, 140000u}) {
        const size_t n = readStream(s, buffer.data(), request);
        got.append(buffer.data(), n);
        EXPECT_EQ(tellStream(s), int64_t(got.size()));
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(readStream(s, buffer.data(), 10), 0u);
    EXPECT_TRUE(closeStream(s));
}

TEST(Streams, AFailedWriteIsReportedByFlushSeekAndClose) {
    // On Linux, writes to /dev/full fail as if the disk were full, while opening it works.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    PlatformStream* s = openStream("/dev/full", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeStream(s, "abc", 3), 3u);      // buffered: the failure comes later
    EXPECT_FALSE(flushStream(s));
    EXPECT_EQ(writeStream(s, "d", 1), 0u);        // a failed stream takes nothing more
    EXPECT_FALSE(seekStream(s, 0, seekStart));
    // Closing reports the earlier failure, but still closes the descriptor and drops the stream.
    EXPECT_FALSE(closeStream(s));

    s = openStream("/dev/full", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeStream(s, "abc", 3), 3u);
    EXPECT_FALSE(closeStream(s));                 // the close's own flush fails
}

TEST(Streams, OpenFailures) {
    TempDir dir;
    writeFile(dir / "exists", "x");
    EXPECT_EQ(openStream((dir / "missing").c_str(), "rb"), nullptr);
    // The system allows opening a directory for reading, so the refusal comes from the check on
    // the opened descriptor, shared by streams and handles.
    EXPECT_EQ(openStream(dir.path().c_str(), "rb"), nullptr);            // a directory
    EXPECT_EQ(openFileForReading(dir.path().c_str(), false), -1);
    EXPECT_EQ(openStream((dir / "exists").c_str(), "wbx"), nullptr);     // exclusive create
    // The exclusive open fails before anything is truncated, so the old content survives.
    EXPECT_EQ(readFile(dir / "exists"), "x");
    PlatformStream* s = openStream((dir / "new").c_str(), "wbx");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(closeStream(s));
    // A DOS-style name with backslashes reaches the same file.
    writeFile(dir / "sub/f.txt", "dos");
    // The temporary directory's own path keeps its form, so both kinds of separator can meet in
    // one name.
    const std::string dosName = dir.path() + "\\sub\\f.txt";
    s = openStream(dosName.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    char buffer[8];
    EXPECT_EQ(readStream(s, buffer, sizeof buffer), 3u);
    EXPECT_TRUE(closeStream(s));
}

}  // namespace

namespace {

// A read-only stream moved about by every kind of seek, with and without reads between them
// (a seek that is not followed by a read only moves the handle at the next read): each read
// gives the bytes at the stream's position, and tell says where that is.
TEST(ReadStream, SeeksWithoutReadsBetweenThemLandWhereTheLastOneSaid) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += char('a' + i * 7 % 26);
    writeFile(dir / "f.bin", bytes);
    PlatformStream* s = openStream((dir / "f.bin").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    int64_t at = 0;   // where the stream should stand
    std::mt19937 rng(3);
    char buffer[5000];
    for (int step = 0; step < 2000; ++step) {
        const unsigned kind = rng() % 4;
        if (kind == 0) {
            at = int64_t(rng() % bytes.size());
            ASSERT_TRUE(seekStream(s, at, seekStart));
        } else if (kind == 1) {
            const int64_t by = int64_t(rng() % 20000) - 10000;
            if (at + by < 0) continue;
            at += by;
            ASSERT_TRUE(seekStream(s, by, seekCurrent));
        } else {
            const size_t count = rng() % sizeof buffer;
            const size_t got = readStream(s, buffer, count);
            const size_t expected = at >= int64_t(bytes.size()) ? 0 : std::min(count, bytes.size() - size_t(at));
            ASSERT_EQ(got, expected) << "step " << step;
            ASSERT_EQ(std::string(buffer, got), bytes.substr(size_t(std::min<int64_t>(at, int64_t(bytes.size()))), got));
            at += int64_t(got);
        }
        ASSERT_EQ(tellStream(s), at) << "step " << step;
    }
    ASSERT_TRUE(seekStream(s, -10, seekEnd));
    EXPECT_EQ(tellStream(s), int64_t(bytes.size()) - 10);
    EXPECT_EQ(readStream(s, buffer, 100), 10u);
    closeStream(s);
}

// The copy inside the system takes the range asked for, from and to the positions given, and
// leaves both streams where they were; at the end of the input it copies nothing.
TEST(CopyFileRange, CopiesTheRangeAndLeavesTheStreamsAlone) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 3000000; ++i) bytes += char(i * 131 % 251);
    writeFile(dir / "in.bin", bytes);
    PlatformStream* in = openStream((dir / "in.bin").c_str(), "rb");
    PlatformStream* out = openStream((dir / "out.bin").c_str(), "wb");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(writeStream(out, "head", 4), 4u);
    ASSERT_TRUE(flushStream(out));
    char first[10];
    ASSERT_EQ(readStream(in, first, sizeof first), sizeof first);
    int64_t copied = 0;
    const uint64_t count = 2500000;
    while (uint64_t(copied) < count) {
        const int64_t got = copyFileRange(in, 12345 + copied, out, 4 + copied, count - uint64_t(copied));
        if (got < 0 && errno == ENOSYS) GTEST_SKIP() << "no copy inside the system here";
        ASSERT_GT(got, 0);
        copied += got;
    }
    EXPECT_EQ(copyFileRange(in, int64_t(bytes.size()), out, 4 + copied, 100), 0);
    EXPECT_EQ(tellStream(in), 10);
    EXPECT_EQ(tellStream(out), 4);
    closeStream(in);
    closeStream(out);
    EXPECT_TRUE(readFile(dir / "out.bin") == "head" + bytes.substr(12345, count));
}

}  // namespace
