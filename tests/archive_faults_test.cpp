// tests/archive_faults_test.cpp - every failing run leaves the archive on disk as it was:
// a full disk, SIGINT, SIGTERM and SIGKILL in the middle of a run, and damaged old archives
// (truncated, a header CRC error, junk in front, a second main header, an oversized header).
// No temporary archive stays behind, except with -jk and after SIGKILL.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::fileExists;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

// "\n", the message, "\n": how a fatal stop prints it.
void expectFatal(const RunResult& r, int code, const std::string& message) {
    // Non-fatal checks, so a caller still goes on to compare the archive and look for temporary
    // files when the exit code or the text is wrong.
    EXPECT_EQ(r.exitCode, code) << describe(r);
    // The text may stand anywhere in standard output, but must fill whole lines. A message that
    // itself ends in a newline, such as "good.arj is not an ARJ archive\n", also needs the blank
    // line after it.
    EXPECT_NE(r.out.find("\n" + message + "\n"), std::string::npos) << describe(r);
}

// An archive plov made of two small files, in dir.
std::string makeArchive(const TempDir& dir, const std::string& name = "arch.arj") {
    writeFile(dir / "one.txt", sampleText(3000, 1));
    writeFile(dir / "two.bin", randomBytes(2500, 2));
    const RunResult r = plov(dir.path(), {"a", "-mp0", name, "one.txt", "two.bin"});
    // EXPECT, because ASSERT returns without a value and does not compile in a function that
    // returns a string. After a failed run the caller still gets the path and meets the trouble
    // when it reads the archive.
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    return dir / name;
}

TEST(ArchiveFaults, FullDiskLeavesTheArchiveAsItWas) {
    constexpr size_t DISK = 256 * 1024;
    TempDir inputs;
    writeFile(inputs / "keep.txt", sampleText(8000, 3));
    // Inputs around the free space, so that the disk fills while entry data, the end marker
    // or the last buffered bytes are written; each run either commits or fails cleanly.
    int failures = 0;
    // Nine sizes, 216 KB to 264 KB, each run as an update and as a create. The last is larger than
    // the 256 KB disk, so stored it cannot fit. An update runs out of room sooner: the old archive
    // of some 8000 bytes stays on the disk while the new one, holding keep.txt again, is written
    // beside it.
    for (size_t size = DISK - 40 * 1024; size <= DISK + 8 * 1024; size += 6 * 1024) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (existing ? " update" : " create"));
            // A fresh disk for each run, unmounted at the end of the pass, so the free space never
            // depends on what an earlier run left.
            SmallDisk disk(DISK);
            if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
            const std::string archive = disk.path() + "/arch.arj";
            std::string before;
            if (existing) {
                ASSERT_EQ(plov(inputs.path(), {"a", "-mp0", archive, "keep.txt"}).exitCode, 0);
                before = readFile(archive);
            }
            // The input lies outside the small disk, so only the old archive and the one being
            // written take space there.
            writeFile(inputs / "big.bin", randomBytes(size, unsigned(size)));
            const RunResult r = plov(inputs.path(), {"a", "-mp0", archive, "big.bin"});
            // Near the limit either outcome is right. A run that reports success must have left a
            // complete archive with the new entry in it.
            if (r.exitCode == 0) {
                const Layout now = readArchive(archive);
                EXPECT_EQ(now.error, "");
                EXPECT_NE(findEntry(now, "big.bin"), nullptr);
            } else {
                ++failures;
                expectFatal(r, 5, "Can't write file. Disk full?");
                if (existing) {
                    EXPECT_TRUE(readFile(archive) == before) << "archive changed";
                } else {
                    // With no archive before, nothing may appear under the final name, not even a
                    // partly written one.
                    EXPECT_FALSE(fileExists(archive));
                }
            }
            EXPECT_EQ(tempArchivesIn(disk.path()), std::vector<std::string>{});
        }
    }
    // Without this the test would also pass if every size fitted and no failure was ever
    // exercised.
    EXPECT_GT(failures, 0) << "the disk never filled";
}

// The disk fills while the kept entries, gathered into one range, are copied into the new
// archive: before a replaced entry or before a new one at the end.
TEST(ArchiveFaults, FullDiskWhileCopyingKeptEntries) {
    TempDir inputs;
    // The two random files make 143360 bytes of kept entries. With three.txt the old archive takes
    // over 146000 of the 262144 bytes, leaving less than 116000 free, so the copy of the kept
    // entries alone overflows the disk, however small the added file is.
    writeFile(inputs / "one.bin", randomBytes(70 * 1024, 21));
    writeFile(inputs / "two.bin", randomBytes(70 * 1024, 22));
    writeFile(inputs / "three.txt", sampleText(3000, 23));
    writeFile(inputs / "new.txt", "new");
    for (const char* added : {"three.txt", "new.txt"}) {
        SCOPED_TRACE(added);
        SmallDisk disk(256 * 1024);
        if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
        const std::string archive = disk.path() + "/arch.arj";
        ASSERT_EQ(plov(inputs.path(), {"a", "-m0", archive, "one.bin", "two.bin", "three.txt"}).exitCode, 0);
        const std::string before = readFile(archive);
        const RunResult r = plov(inputs.path(), {"a", archive, added});
        expectFatal(r, 5, "Can't write file. Disk full?");
        EXPECT_TRUE(readFile(archive) == before) << "archive changed";
        EXPECT_EQ(tempArchivesIn(disk.path()), std::vector<std::string>{});
    }
}

// The counterpart of the tests above: -jk changes only the fate of the temporary archive. The old
// archive must still be intact.
TEST(ArchiveFaults, FullDiskKeepsTheTemporaryArchiveWithJk) {
    SmallDisk disk(128 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    TempDir inputs;
    writeFile(inputs / "keep.txt", sampleText(8000, 3));
    writeFile(inputs / "big.bin", randomBytes(400 * 1024, 4));
    const std::string archive = disk.path() + "/arch.arj";
    ASSERT_EQ(plov(inputs.path(), {"a", "-mp0", archive, "keep.txt"}).exitCode, 0);
    const std::string before = readFile(archive);
    const RunResult r = plov(inputs.path(), {"a", "-mp0", "-jk", archive, "big.bin"});
    expectFatal(r, 5, "Can't write file. Disk full?");
    EXPECT_TRUE(readFile(archive) == before);
    // Comparing the whole list checks both the name and that there is just one such file.
    EXPECT_EQ(tempArchivesIn(disk.path()), std::vector<std::string>{"ARJTEMP.$00"});
}

// small.txt fits and is packed before big.bin fills the disk, so it is the file at risk: a move
// that deleted each input once packed, and not after the archive is complete, would lose it.
TEST(ArchiveFaults, FullDiskDuringAMoveDeletesNothing) {
    SmallDisk disk(128 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    TempDir inputs;
    writeFile(inputs / "small.txt", sampleText(5000, 5));
    writeFile(inputs / "big.bin", randomBytes(400 * 1024, 6));
    const RunResult r =
        plov(inputs.path(), {"m", "-mp0", disk.path() + "/arch.arj", "small.txt", "big.bin"});
    expectFatal(r, 5, "Can't write file. Disk full?");
    EXPECT_TRUE(fileExists(inputs / "small.txt"));
    EXPECT_TRUE(fileExists(inputs / "big.bin"));
    // The whole disk must be empty: neither an archive nor a temporary one.
    EXPECT_EQ(testing_support::listTree(disk.path()), std::vector<std::string>{});
}

// Large inputs keep a run busy long enough to be stopped on its first entry line.
void writeBigInputs(const TempDir& dir) {
    for (int i = 1; i <= 4; ++i)
        writeFile(dir / ("big" + std::to_string(i) + ".bin"), randomBytes(24 << 20, unsigned(i)));
}

TEST(ArchiveFaults, SignalsInMidRunLeaveTheArchiveAsItWas) {
    struct SignalCase {
        int signal;
        const char* command;
        const char* message;   // null: the process dies without a word
    };
    constexpr SignalCase CASES[] = {
        {SIGINT, "a", "Break signaled!"},
        {SIGTERM, "a", "Terminate requested!"},
        {SIGHUP, "a", "Terminate requested!"},   // the terminal was closed
        {SIGQUIT, "a", "Terminate requested!"},  // the quit key
        {SIGINT, "m", "Break signaled!"},
        {SIGKILL, "a", nullptr},
    };
    // All cases share this directory, so each must leave the archive and the four inputs as it
    // found them. If the "m" case deleted its inputs, the SIGKILL case after it would have nothing
    // to pack.
    TempDir dir;
    const std::string archive = makeArchive(dir);
    const std::string before = readFile(archive);
    writeBigInputs(dir);
    for (const SignalCase& c : CASES) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " during " + c.command);
        const SignalledRun s =
            runAndSignal(dir.path(),
                         {testing_support::plovPath(), c.command, "arch.arj", "big1.bin",
                          "big2.bin", "big3.bin", "big4.bin"},
                         "Adding    big1.bin", c.signal);
        // If the run ended before its first entry line was seen, no signal was sent and the checks
        // below would say nothing about stopping.
        ASSERT_TRUE(s.triggered) << describe(s.result);
        if (c.message != nullptr) {
            expectFatal(s.result, 2, c.message);
            EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
        } else {
            EXPECT_EQ(s.result.signal, SIGKILL) << describe(s.result);
            // The leftovers are removed by hand, so that a case added after this one would not
            // find them and fail its own check for temporary archives.
            for (const std::string& temp : tempArchivesIn(dir.path()))
                testing_support::removeTree(dir / temp);   // nothing could remove it
        }
        EXPECT_TRUE(readFile(archive) == before) << "archive changed";
        for (int i = 1; i <= 4; ++i) EXPECT_TRUE(fileExists(dir / ("big" + std::to_string(i) + ".bin")));
    }
}

// Under nohup a closed terminal must not stop the run: a SIGHUP ignored from the start stays
// ignored, and the archive is made.
TEST(ArchiveFaults, HangUpIgnoredFromTheStartStaysIgnored) {
    TempDir dir;
    writeBigInputs(dir);
    // The first SIGHUP is the signal sent, the last one the signal ignored at the start. The 120
    // seconds between them are the default, written out only to reach that last parameter.
    const SignalledRun s = runAndSignal(dir.path(), {testing_support::plovPath(), "a", "-mp1", "arch.arj",
                                                     "big1.bin", "big2.bin"},
                                        "Adding    big1.bin", SIGHUP, 120, SIGHUP);
    ASSERT_TRUE(s.triggered) << describe(s.result);
    EXPECT_EQ(s.result.exitCode, 0) << describe(s.result);
    // Both names in order show that the run went on past the signal, which came at the first
    // entry, and finished the archive.
    EXPECT_EQ(entryNames(readArchive(dir / "arch.arj")), (std::vector<std::string>{"big1.bin", "big2.bin"}));
}

// Damage done to the bytes of a good archive, and what plov must say about it.
struct Damage {
    const char* name;
    std::function<std::string(const std::string& good, const Layout& layout)> apply;
    int code;
    std::string message;
};

// Takes the bytes by value, so the good archive stays unchanged for the next case.
std::string withByte(std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

TEST(ArchiveFaults, DamagedOldArchivesAreRefusedUntouched) {
    TempDir dir;
    const std::string good = readFile(makeArchive(dir, "good.arj"));
    const Layout layout = readLayout(good);
    ASSERT_EQ(layout.error, "");
    ASSERT_EQ(layout.entries.size(), 2u);
    const Block& first = layout.entries[0];
    const Block& second = layout.entries[1];
    // Each message names the archive, the entry behind which it is damaged, and -jr where
    // reading on behind the damage would help.
    const std::string at = "(in good.arj at offset ";
    const std::vector<Damage> cases = {
        {"cut in entry data",
         [&](const std::string& g, const Layout&) { return g.substr(0, second.dataEnd - 100); }, 2,
         "Unexpected end of archive good.arj (in the data of two.bin)"},
        {"cut in a header",
         [&](const std::string& g, const Layout&) { return g.substr(0, second.start + 20); }, 2,
         "Unexpected end of archive good.arj (a header cut short behind one.txt)"},
        {"no end marker",
         [&](const std::string& g, const Layout&) { return g.substr(0, g.size() - 4); }, 2,
         "Unexpected end of archive good.arj (no end marker behind two.bin)"},
        {"header CRC error",
         [&](const std::string& g, const Layout&) {
             return withByte(g, first.start + 4 + first.firstHeaderSize, 'X');  // in the name
         },
         3, "Header CRC error! " + at + std::to_string(first.start) +
                ", behind the main header); -jr reads on behind it (the entry it describes is left out)"},
        {"70000 bytes of junk in front",
         [&](const std::string& g, const Layout&) { return std::string(70000, 'j') + g; }, 9,
         "good.arj is not an ARJ archive\n"},
        {"a second main header",
         [&](const std::string& g, const Layout& l) {
             return g.substr(0, first.dataEnd) + l.main.raw + g.substr(first.dataEnd);
         },
         2, "Bad header " + at + std::to_string(first.dataEnd) + ", behind one.txt); -jr1 reads on behind a second main header"},
        {"a header larger than any we write",
         [&](const std::string& g, const Layout&) {
             std::string bytes = withByte(g, second.start + 2, char(2345 & 0xFF));
             return withByte(bytes, second.start + 3, char(2345 >> 8));
         },
         2, "Bad header " + at + std::to_string(second.start) +
                ", behind one.txt); -jr reads on behind damaged bytes between entries"},
    };
    writeFile(dir / "new.txt", sampleText(1000, 9));
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = c.apply(good, layout);
        writeFile(dir / "good.arj", damaged);
        const RunResult r = plov(dir.path(), {"a", "-mp0", "good.arj", "new.txt"});
        expectFatal(r, c.code, c.message);
        EXPECT_TRUE(readFile(dir / "good.arj") == damaged) << "archive changed";
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    }
}

TEST(ArchiveFaults, BytesInFrontOfTheMainHeaderAreKept) {
    TempDir dir;
    const std::string good = readFile(makeArchive(dir, "good.arj"));
    writeFile(dir / "new.txt", sampleText(1000, 9));
    struct Prefix {
        size_t size;
        std::vector<std::string> switches;
    };
    // 100 bytes are skipped without a switch, while 70000 need -jr1; the damage test above shows
    // the same length refused without it.
    const Prefix cases[] = {{100, {}}, {70000, {"-jr1"}}};
    for (const Prefix& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes");
        std::string prefix = randomBytes(c.size, 7);   // a stub holding no header id
        // A header id starts with the byte 0x60. Replacing each one keeps random bytes from
        // looking like a header inside the prefix.
        for (char& b : prefix)
            if (b == '\x60') b = '\x61';
        writeFile(dir / "good.arj", prefix + good);
        std::vector<std::string> args{"a", "-mp0"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        args.insert(args.end(), {"good.arj", "new.txt"});
        const RunResult r = plov(dir.path(), args);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        const std::string now = readFile(dir / "good.arj");
        EXPECT_TRUE(now.substr(0, c.size) == prefix);
        // Reading starts right behind the prefix, so this also proves that the main header has not
        // moved.
        const Layout l = readLayout(now, c.size);
        EXPECT_EQ(l.error, "");
        EXPECT_EQ(entryNames(l), (std::vector<std::string>{"one.txt", "two.bin", "new.txt"}));
    }
}

}  // namespace
