// tests/arjj_delete_test.cpp - arjj d: entries deleted through the archive rewrite, the kept
// ones byte for byte, the result accepted by arj and 7z, and the archive unchanged on failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
namespace ab = arj_format;

namespace {

// Deletes entries from real and hand-built archives with the d command and checks what remains, in
// the archive and in the directory around it. makeArjArchive has the external arj program pack a
// small tree and returns the bytes, which serve both to restore the archive between runs and as
// the reference for comparison. ab::readLayout splits an archive into its main header and raw
// entry blocks, so kept entries can be compared without unpacking. runIn clears the switch
// variables, since the caller's settings could alter a result.
RunResult runIn(const std::string& cwd, std::vector<std::string> argv) {
    RunOptions options;
    options.cwd = cwd;
    options.unsetEnv = {"PLOV_SW", "PLOV0_SW", "ARJ_SW"};
    return run(argv, options);
}

// An archive written by arj: a tree with a directory entry, an archive comment, host 2.
std::string makeArjArchive(const TempDir& dir) {
    writeFile(dir / "in/keep.txt", sampleText(40000, 1));
    writeFile(dir / "in/drop.txt", sampleText(3000, 2));
    writeFile(dir / "in/sub/a.bin", randomBytes(5000, 3));
    writeFile(dir / "in/sub/b.txt", "bee\n");
    writeFile(dir / "comment", "the archive comment\n");
    // arj runs inside "in", so the stored names are relative to it, as the tests' patterns expect.
    // The path operator binds tighter than +, so the switch is "-z" followed by the full path of
    // the comment file.
    EXPECT_EQ(runIn(dir / "in", {"arj", "a", "-r", "-a1", "-y", "-z" + dir / "comment", dir / "a.arj"}).exitCode, 0);
    return readFile(dir / "a.arj");
}

TEST(ArjjDelete, KeepsTheOtherEntriesByteForByteAndPeersAcceptIt) {
    TempDir dir;
    const std::string before = makeArjArchive(dir);
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{arjjPath(), "d"}, std::vector<std::string>{plovPath(), "d"}}) {
        SCOPED_TRACE(how[0]);
        // Each round starts from the same bytes; otherwise the second program would find drop.txt
        // and sub/a.bin already gone and report no match.
        writeFile(dir / "a.arj", before);
        std::vector<std::string> args = how;
        for (const char* a : {"a", "drop.txt", "sub/*.bin"}) args.push_back(a);
        const RunResult r = runIn(dir.path(), args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Deleting   sub/a.bin\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("2 entries deleted"), std::string::npos) << r.out;

        const ab::Layout old = ab::readLayout(before), now = ab::readLayout(readFile(dir / "a.arj"));
        ASSERT_TRUE(now.endMarker) << now.error;
        // The main header keeps arj's host 2, so its modified time is a Unix time.
        EXPECT_EQ(now.main.hostOs, 2u);
        // In the main header this field carries the modified time. Both sides are widened to
        // signed 64 bits before subtracting, so a clock one second ahead gives -1 and not a huge
        // unsigned number.
        EXPECT_LE(std::abs(int64_t(now.main.packedSize) - int64_t(time(nullptr))), 60) << now.main.packedSize;
        EXPECT_EQ(now.main.comment, "the archive comment\n");
        std::vector<std::string> kept;
        for (const ab::Block& e : old.entries)
            if (e.name != "drop.txt" && e.name != "sub/a.bin") kept.push_back(e.raw);
        ASSERT_EQ(now.entries.size(), kept.size());
        // kept was filled in the old archive's order, so comparing by index also proves that the
        // order survives. raw is the block's bytes, so a rewritten header would show too.
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(now.entries[i].raw == kept[i]) << now.entries[i].name;
        EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"a.arj", "comment", "in/", "in/drop.txt",
                                                                  "in/keep.txt", "in/sub/", "in/sub/a.bin",
                                                                  "in/sub/b.txt"}));
    }
    // These checks come after the loop and so examine the archive left by the last round, the one
    // through plov.
    EXPECT_EQ(runIn(dir.path(), {"arj", "l", "a.arj"}).exitCode, 0);
    RunResult r = runIn(dir.path(), {"arj", "t", "a.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("keep.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("drop.txt"), std::string::npos) << r.out;
    EXPECT_EQ(runIn(dir.path(), {"7z", "t", "a.arj"}).exitCode, 0);
    EXPECT_EQ(runIn(dir.path(), {arjjPath(), "t", "a.arj"}).exitCode, 0);
}

TEST(ArjjDelete, BackupAndNoMatch) {
    TempDir dir;
    const std::string before = makeArjArchive(dir);
    RunResult r = runIn(dir.path(), {arjjPath(), "d", "-k", "a.arj", "keep.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(readFile(dir / "a.BAK") == before);
    const std::string after = readFile(dir / "a.arj");
    EXPECT_EQ(ab::entryNames(ab::readLayout(after)).size(), ab::readLayout(before).entries.size() - 1);

    // A name that matches nothing: said, exit 1; the matching ones still go.
    r = runIn(dir.path(), {arjjPath(), "d", "a.arj", "nothing", "none*.*"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("nothing: no entry matches\nnone*.*: no entry matches\n"), std::string::npos) << r.out;
    EXPECT_TRUE(readFile(dir / "a.arj") == after);
    r = runIn(dir.path(), {arjjPath(), "d", "a.arj", "nothing", "drop.txt"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(ab::findEntry(ab::readLayout(readFile(dir / "a.arj")), "drop.txt"), nullptr);
    // The nine are a.arj, a.BAK, comment and in/, plus the five paths below in/: drop.txt,
    // keep.txt, sub/, sub/a.bin and sub/b.txt.
    EXPECT_EQ(listTree(dir.path()).size(), 9u);   // no temporary archive left

    // Without names d has to refuse, not treat the missing list as "all entries".
    r = runIn(dir.path(), {arjjPath(), "d", "a.arj"});
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_NE(r.out.find("Command d needs the NAMES of the entries to delete"), std::string::npos) << r.out;
}

// A failure anywhere leaves the archive as it was; -jk keeps the partial temporary archive.
TEST(ArjjDelete, FailuresLeaveTheArchiveAsItWas) {
    TempDir dir;
    const std::string good = ab::archive({ab::file("one", "first"), ab::file("two", std::string(3000, 't')),
                                          ab::file("three", "last")});
    ab::Entry split = ab::file("part", "piece");
    split.flags = 0x14;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> extra;
        int code;
        const char* says;
        bool tempKept;
    };
    // Cutting 20 bytes removes the end marker, the four data bytes "last" and the tail of the
    // header of "three", so the failure comes after "one" and "two" have been read. In "volume"
    // the offending entry is likewise second. Both show that a late failure must not reach the
    // original.
    const Case cases[] = {
        {"cut", good.substr(0, good.size() - 20), {}, 2, "Unexpected end of archive a.arj (a header cut short behind two)", false},
        {"cutkept", good.substr(0, good.size() - 20), {"-jk"}, 2, "Unexpected end of archive a.arj (a header cut short behind two)", true},
        {"volume", ab::archive({ab::file("one", "x"), split}), {}, 7, "belongs to a multi-volume archive", false},
        {"junk", std::string(300, 'j'), {}, 9, "is not an ARJ archive", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = dir / c.name;
        writeFile(sub + "/a.arj", c.bytes);
        std::vector<std::string> args = {arjjPath(), "d"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("a.arj");
        args.push_back("one");
        const RunResult r = runIn(sub, args);
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_TRUE(readFile(sub + "/a.arj") == c.bytes);
        // Each case has its own subdirectory, so the temporary archive kept by -jk cannot appear
        // in another case's tree.
        EXPECT_EQ(listTree(sub), c.tempKept ? (std::vector<std::string>{"ARJTEMP.$00", "a.arj"})
                                            : (std::vector<std::string>{"a.arj"}));
    }
}

}  // namespace
