// platform/posix/file_info_test.cpp - DOS date-times (rounding, 1980 floor, 2107 ceiling),
// file time stamps, the attribute byte and the name operations on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// Local time is UTC inside these tests, so the expected values can be written down.
class InUtc : public testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        hadTz = tz != nullptr;
        if (hadTz) savedTz = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz) {
            setenv("TZ", savedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    bool hadTz = false;
    std::string savedTz;
};

constexpr uint32_t dos(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
    return (y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2;
}

using DosTimeTest = InUtc;

TEST_F(DosTimeTest, SecondsRoundDownAndTheRangeIsClamped) {
    struct Case { int64_t unixTime; uint32_t dosTime; };
    const Case cases[] = {
        {946684800, dos(2000, 1, 1, 0, 0, 0)},
        {946684801, dos(2000, 1, 1, 0, 0, 0)},        // odd second: rounded down
        {946684859, dos(2000, 1, 1, 0, 0, 58)},
        {1797774331, dos(2026, 12, 20, 13, 45, 30)},
        {315532800, 0x00210000},                      // 1980-01-01 00:00:00, the first value
        {315532803, 0x00210001},
        {315532799, 0x00210000},                      // 1979-12-31 23:59:59: the floor
        {0, 0x00210000},
        {-1000000, 0x00210000},
        {INT64_MIN, 0x00210000},
        {4354819199, dos(2107, 12, 31, 23, 59, 58)},  // the last moment
        {4354819200, 0xFF9FBF7D},                     // 2108: the largest value
        {INT64_MAX, 0xFF9FBF7D},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toDosTime(c.unixTime), c.dosTime) << c.unixTime;
    }
    EXPECT_EQ(dos(2107, 12, 31, 23, 59, 58), 0xFF9FBF7Du);
}

TEST_F(DosTimeTest, EvenSecondsRoundTrip) {
    for (int64_t t : {315532800LL, 946684800LL, 1797774330LL, 4354819198LL}) {
        EXPECT_EQ(fromDosTime(toDosTime(t)), t) << t;
    }
    EXPECT_EQ(fromDosTime(toDosTime(1797774331)), 1797774330);
}

TEST_F(DosTimeTest, FileTimeIsSetAndReadOnTheOpenFile) {
    TempDir dir;
    const std::string path = dir / "f.bin";
    PlatformStream* s = openStream(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(writeStream(s, "data", 4), 4u);
    const uint32_t stamp = dos(1999, 7, 4, 12, 30, 44);
    // Set while bytes are still buffered: the close must not move the stamp again.
    EXPECT_TRUE(setFileTime(streamHandle(s), stamp));
    uint32_t read = 0;
    EXPECT_TRUE(getFileTime(streamHandle(s), read));
    EXPECT_EQ(read, stamp);
    EXPECT_TRUE(closeStream(s));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(int64_t(st.st_mtime), fromDosTime(stamp));
    EXPECT_EQ(st.st_size, 4);

    const uint32_t now = currentDosTime();
    EXPECT_LE(toDosTime(time(nullptr) - 4), now);
    EXPECT_LE(now, toDosTime(time(nullptr) + 4));
}

TEST(Attributes, ComeFromTheFileModeAndTheName) {
    TempDir dir;
    writeFile(dir / "plain", "x");
    writeFile(dir / ".hidden", "x");
    writeFile(dir / "locked", "x");
    chmod((dir / "locked").c_str(), 0444);
    testing_support::makeDirectories(dir / "sub");
    struct Case { std::string name; uint8_t attributes; };
    // POSIX has no hidden files: a dotfile is a file as any other.
    const Case cases[] = {{"plain", 0x20}, {".hidden", 0x20}, {"locked", 0x21}, {"sub", 0x10}};
    for (const Case& c : cases) {
        uint8_t a = 0xFF;
        EXPECT_TRUE(getAttributes((dir / c.name).c_str(), a)) << c.name;
        EXPECT_EQ(a, c.attributes) << c.name;
    }
    uint8_t a = 0;
    EXPECT_FALSE(getAttributes((dir / "missing").c_str(), a));

    // 0x20 alone makes a read-only file writable; the read-only bit clears the owner's write.
    EXPECT_TRUE(setAttributes((dir / "locked").c_str(), 0x20));
    struct stat st;
    stat((dir / "locked").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(setAttributes((dir / "plain").c_str(), 0x21));
    stat((dir / "plain").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0200, 0u);
}

TEST(Names, RenameNeverReplacesButReplaceDoes) {
    TempDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    EXPECT_FALSE(renameFile((dir / "a").c_str(), (dir / "b").c_str()));
    EXPECT_EQ(testing_support::readFile(dir / "a"), "A");
    EXPECT_EQ(testing_support::readFile(dir / "b"), "B");
    EXPECT_TRUE(renameFile((dir / "a").c_str(), (dir / "c").c_str()));
    EXPECT_FALSE(nameExists((dir / "a").c_str()));
    EXPECT_TRUE(replaceFile((dir / "c").c_str(), (dir / "b").c_str()));
    EXPECT_EQ(testing_support::readFile(dir / "b"), "A");
    EXPECT_TRUE(syncDirectoryOf((dir / "b").c_str()));

    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    EXPECT_TRUE(nameExists((dir / "dangling").c_str()));   // the name is taken all the same

    testing_support::makeDirectories(dir / "d/e");
    EXPECT_FALSE(removeDirectory((dir / "d").c_str()));     // not empty
    EXPECT_TRUE(removeDirectory((dir / "d/e").c_str()));
    EXPECT_TRUE(removeDirectory((dir / "d").c_str()));
    EXPECT_TRUE(removeFile((dir / "b").c_str()));
    EXPECT_FALSE(removeFile((dir / "b").c_str()));
}

// The commit asks whether the archive it read is still the file under the archive's name.
TEST(Names, NamesOpenFileTellsWhetherTheFileWasPutAside) {
    TempDir dir;
    writeFile(dir / "a", "A");
    const int handle = openFileForReading((dir / "a").c_str(), false);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(lockFile(handle));
    EXPECT_TRUE(namesOpenFile((dir / "a").c_str(), handle));
    ASSERT_EQ(symlink("a", (dir / "link").c_str()), 0);
    EXPECT_TRUE(namesOpenFile((dir / "link").c_str(), handle));
    writeFile(dir / "a", "rewritten in place");   // still the same file
    EXPECT_TRUE(namesOpenFile((dir / "a").c_str(), handle));
    writeFile(dir / "b", "B");
    EXPECT_TRUE(replaceFile((dir / "b").c_str(), (dir / "a").c_str()));
    EXPECT_FALSE(namesOpenFile((dir / "a").c_str(), handle));
    EXPECT_TRUE(removeFile((dir / "a").c_str()));
    EXPECT_FALSE(namesOpenFile((dir / "a").c_str(), handle));
    closeFile(handle);
}

// A moved file goes only while its name leads to the version that was read: through a link
// the link goes and its target stays; another version, or no file, is left alone.
TEST(Names, RemoveFileIfSameRemovesOnlyTheVersionStamped) {
    struct Case {
        const char* name;
        const char* between;   // what happens after the stamp is taken
        RemoveOutcome outcome;
    };
    const Case cases[] = {
        {"f", "", RemoveOutcome::removed},
        {"link", "", RemoveOutcome::removed},
        {"f", "rewrite", RemoveOutcome::changed},
        {"f", "read-only", RemoveOutcome::changed},
        {"f", "remove", RemoveOutcome::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.between);
        TempDir dir;
        writeFile(dir / "f", "version one");
        ASSERT_EQ(symlink("f", (dir / "link").c_str()), 0);
        const int handle = openFileForReading((dir / "f").c_str(), false);
        ASSERT_GE(handle, 0);
        FileStamp stamp;
        ASSERT_TRUE(stampOfOpenFile(handle, stamp));
        closeFile(handle);
        const std::string between = c.between;
        // File times move in clock ticks: a change within the tick of the stamp would not show.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (between == "rewrite") writeFile(dir / "f", "version two");
        if (between == "read-only") chmod((dir / "f").c_str(), 0444);
        if (between == "remove") unlink((dir / "f").c_str());
        EXPECT_EQ(removeFileIfSame((dir / c.name).c_str(), stamp, false), c.outcome);
        const bool removed = c.outcome == RemoveOutcome::removed;
        EXPECT_EQ(nameExists((dir / c.name).c_str()), !removed && between != "remove");
        EXPECT_EQ(nameExists((dir / "f").c_str()), between != "remove" && !(removed && std::string(c.name) == "f"));
    }
}

}  // namespace

namespace {

// A replacement file takes the old file's rights, never wider ones and never set-id bits.
TEST(AccessRights, ReplacementIsNoMoreOpenThanTheOldFile) {
    TempDir dir;
    for (const mode_t oldMode : {mode_t(0600), mode_t(0640), mode_t(0444), mode_t(04755)}) {
        SCOPED_TRACE(oldMode);
        writeFile(dir / "old", "x");
        chmod((dir / "old").c_str(), oldMode);
        PlatformStream* s = openStream((dir / "new").c_str(), "wb");
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(copyAccessRights((dir / "old").c_str(), streamHandle(s)));
        EXPECT_TRUE(closeStream(s));
        struct stat st;
        ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, oldMode & 0777);
        unlink((dir / "new").c_str());
        unlink((dir / "old").c_str());
    }
}

}  // namespace
