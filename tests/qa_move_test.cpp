// tests/qa_move_test.cpp - plov m: what goes from the disk, and only once it is in the archive
// under the archive's name. Read-only files stay unless -ha; directories go only when empty.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::fileExists;
using testing_support::listTree;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(QaMove, ReadOnlyFilesGoOnlyWithHa) {
    for (const bool ha : {false, true}) {
        SCOPED_TRACE(ha ? "-ha" : "without -ha");
        TempDir dir;
        writeFile(dir / "in/plain.txt", "plain\n");
        writeFile(dir / "in/locked.txt", "read-only\n");
        chmod((dir / "in/locked.txt").c_str(), 0444);
        std::vector<std::string> args{"m"};
        if (ha) args.push_back("-ha");
        args.insert(args.end(), {"arch", "in/plain.txt", "in/locked.txt"});
        const RunResult r = plov(dir.path(), args);
        EXPECT_EQ(r.exitCode, 0) << describe(r);   // a file that stays is no error
        const Layout now = readArchive(dir / "arch.arj");
        EXPECT_EQ(entryNames(now), (std::vector<std::string>{"in/plain.txt", "in/locked.txt"}));
        EXPECT_FALSE(fileExists(dir / "in/plain.txt"));
        EXPECT_EQ(fileExists(dir / "in/locked.txt"), !ha);
        EXPECT_EQ(r.out.find("Can't delete in/locked.txt\n") != std::string::npos, !ha) << r.out;
    }
}

// -r -a1: directories are entries and go once emptied; one that still holds something the
// run did not take (excluded by -x) stays with it.
TEST(QaMove, DirectoriesGoOnlyWhenNothingIsLeftInThem) {
    TempDir dir;
    writeFile(dir / "in/a/b/c/deep.txt", "deep\n");
    writeFile(dir / "in/a/top.txt", "top\n");
    writeFile(dir / "in/keep/left.log", "never selected\n");
    writeFile(dir / "in/keep/shown.txt", "selected\n");
    testing_support::makeDirectories(dir / "in/empty");
    const RunResult r = plov(dir / "in", {"m", "-r", "-a1", "-x*.log", dir / "arch", "*.*"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(listTree(dir / "in"), (std::vector<std::string>{"keep/", "keep/left.log"}));
    const Layout now = readArchive(dir / "arch.arj");
    for (const char* name : {"a", "a/b", "a/b/c", "a/b/c/deep.txt", "a/top.txt", "keep", "keep/shown.txt", "empty"})
        EXPECT_NE(findEntry(now, name), nullptr) << name;
}

}  // namespace
