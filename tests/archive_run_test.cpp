// tests/archive_run_test.cpp - the decisions of an archive run on archives plov wrote itself:
// which old entries a, f and u replace, what u adds and f does not, the count line, a run
// that selects nothing, moves (m) with their deletions and directory passes, and the error
// stop after selection errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::fileExists;
using testing_support::listTree;
using testing_support::makeDirectories;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

// An even count of seconds, so a two-second time step would keep it exactly; the cases below that
// move forward by 2 stay newer at that resolution too.
constexpr int64_t T0 = 1700000000;

// Compares against plain text because the archives here are written with -mp0, so an entry's data
// is the file's own bytes. An absent entry yields the marker text, which shows up as a mismatch
// instead of a null dereference.
std::string dataOf(const Layout& layout, const std::string& name) {
    const Block* e = findEntry(layout, name);
    return e ? e->data : "<missing>";
}

// Each case builds an archive of two files at T0, changes one on disk, adds a third, and runs the
// command on sub/ alone. The outcome is then read from three sides: the count line, the entry
// names and the raw entries.
TEST(ArchiveRun, ReplacementFollowsTheCommandAndTheTimes) {
    struct RunCase {
        const char* command;
        int64_t diskTime;          // of sub/x.txt on disk; the archive holds T0
        bool replaced;
        // Whether sub/y.txt, which the archive has never held, ends up in it.
        bool newAdded;
    };
    constexpr RunCase CASES[] = {
        {"a", T0 - 100, true, true},    // a replaces whatever the times
        {"f", T0 - 100, false, false},  // older on disk
        {"f", T0, false, false},        // equally old: never replaced
        {"f", T0 + 2, true, false},     // newer, and f adds nothing
        {"u", T0, false, true},
        {"u", T0 + 2, true, true},
    };
    for (const RunCase& c : CASES) {
        // Traces the time as an offset from T0, so the first case reads "a at -100".
        SCOPED_TRACE(std::string(c.command) + " at " + std::to_string(c.diskTime - T0));
        TempDir dir;
        const std::string work = dir / "work";
        writeFile(work + "/sub/x.txt", "old contents");
        writeFile(work + "/keep.txt", "kept");
        // The time has to be set after the write, since writing the file moves its modification
        // time to the present.
        setModified(work + "/sub/x.txt", T0);
        setModified(work + "/keep.txt", T0);
        // Kept outside work, so that -r run in work does not meet the archive itself.
        const std::string archive = dir / "arch.arj";
        ASSERT_EQ(plov(work, {"a", "-mp0", "-r", archive}).exitCode, 0);
        const Layout old = readArchive(archive);
        ASSERT_EQ(entryNames(old), (std::vector<std::string>{"keep.txt", "sub/x.txt"}));

        // Both text and length differ from the archived version, so an entry that was copied
        // cannot pass for one that was replaced.
        writeFile(work + "/sub/x.txt", "new contents, longer");
        setModified(work + "/sub/x.txt", c.diskTime);
        writeFile(work + "/sub/y.txt", "not yet archived");
        // keep.txt is not selected: it is copied whatever the command.
        const RunResult r = plov(work, {c.command, "-mp0", "-r", archive, "sub/*.*"});
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        // Copied entries do not count. For u at T0, x.txt is copied and y.txt added, giving 0 + 1
        // = 1; for a it is 1 + 1 = 2, and for f at T0 it is 0.
        const int written = (c.replaced ? 1 : 0) + (c.newAdded ? 1 : 0);
        // The line break and the four spaces anchor the number, so that an expected 2 does not
        // match the end of a 12.
        EXPECT_NE(r.out.find("\n    " + std::to_string(written) + " file(s)\n"), std::string::npos)
            << r.out;

        const Layout now = readArchive(archive);
        ASSERT_EQ(now.error, "");
        std::vector<std::string> names{"keep.txt", "sub/x.txt"};
        // Old entries keep their places and a new one goes to the end.
        if (c.newAdded) names.push_back("sub/y.txt");
        EXPECT_EQ(entryNames(now), names);
        EXPECT_TRUE(findEntry(now, "keep.txt")->raw == findEntry(old, "keep.txt")->raw);
        if (c.replaced) {
            EXPECT_EQ(dataOf(now, "sub/x.txt"), "new contents, longer");
            // The verb follows the command, not the age of the file. Both words are padded to ten
            // characters, hence the two spaces after Updating.
            const char* verb = std::string(c.command) == "a" ? "Replacing " : "Updating  ";
            EXPECT_NE(r.out.find(verb + std::string("sub/x.txt")), std::string::npos) << r.out;
        } else {
            // Comparing raw bytes also catches a header that was rewritten around unchanged data.
            EXPECT_TRUE(findEntry(now, "sub/x.txt")->raw == findEntry(old, "sub/x.txt")->raw);
        }
    }
}

// Needs a file system that tells letter case apart. If names were matched without regard to case,
// u would take ABC.TXT for the old abc.txt and leave one entry; two entries with their own
// contents rule that out.
TEST(ArchiveRun, NamesDifferingInCaseAreDifferentFilesHere) {
    TempDir dir;
    writeFile(dir / "abc.txt", "lower");
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "arch", "abc.txt"}).exitCode, 0);
    writeFile(dir / "ABC.TXT", "upper");
    const RunResult r = plov(dir.path(), {"u", "-mp0", "arch", "ABC.TXT"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Layout now = readArchive(dir / "arch.arj");
    EXPECT_EQ(entryNames(now), (std::vector<std::string>{"abc.txt", "ABC.TXT"}));
    EXPECT_EQ(dataOf(now, "abc.txt"), "lower");
    EXPECT_EQ(dataOf(now, "ABC.TXT"), "upper");
}

TEST(ArchiveRun, NothingSelectedCreatesNoArchive) {
    TempDir dir;
    writeFile(dir / "a.dat", "x");
    // The wildcard matches nothing, as a.dat is the sole file. An empty selection is no error: the
    // exit code stays 0 and the count line still appears.
    const RunResult r = plov(dir.path(), {"a", "-mp0", "new", "*.txt"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("Creating archive  : new.arj\n    0 file(s)\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"a.dat"});
    // -jk keeps the temporary archive whenever the run does not commit one.
    const RunResult kept = plov(dir.path(), {"a", "-mp0", "-jk", "new", "*.txt"});
    EXPECT_EQ(kept.exitCode, 0) << describe(kept);
    // new.arj is still absent; the temporary archive is all that the run leaves beside the input.
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"ARJTEMP.$00", "a.dat"}));
    EXPECT_NE(kept.out.find("The unfinished archive is kept as ARJTEMP.$00 (-jk)\n"), std::string::npos) << kept.out;
}

TEST(ArchiveRun, FreshenWithNothingNewerStillRewritesTheArchive) {
    TempDir dir;
    writeFile(dir / "a.txt", "same");
    setModified(dir / "a.txt", T0);
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "arch", "a.txt"}).exitCode, 0);
    struct stat before;
    ASSERT_EQ(stat((dir / "arch.arj").c_str(), &before), 0);
    // Read before the second run, which puts another file under the same name.
    const Layout old = readArchive(dir / "arch.arj");
    const RunResult r = plov(dir.path(), {"f", "-mp0", "arch", "a.txt"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("Updating archive  : arch.arj\n    0 file(s)\n"), std::string::npos)
        << r.out;
    struct stat after;
    ASSERT_EQ(stat((dir / "arch.arj").c_str(), &after), 0);
    // A different inode shows that another file took the archive's place, which comparing contents
    // could not reveal, as the entry is the same.
    EXPECT_NE(before.st_ino, after.st_ino) << "not written anew";
    EXPECT_TRUE(readArchive(dir / "arch.arj").entries.at(0).raw == old.entries.at(0).raw);
}

TEST(ArchiveRun, MoveDeletesAddedAndKeptFilesAfterTheCommit) {
    TempDir dir;
    const std::string work = dir / "work";
    writeFile(work + "/kept.txt", "already archived");
    // Gives the archived entry and the disk file the same time, so that the later run with -u
    // finds nothing newer in kept.txt.
    setModified(work + "/kept.txt", T0);
    ASSERT_EQ(plov(work, {"a", "-mp0", "../arch", "kept.txt"}).exitCode, 0);
    writeFile(work + "/new.txt", "added now");
    writeFile(work + "/other.txt", "not selected");
    const RunResult r = plov(work, {"m", "-u", "-mp0", "../arch", "kept.txt", "new.txt"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    // The two numbers differ on purpose: new.txt alone is written, but kept.txt is deleted as well
    // because the archive already holds it. The deletion message comes after the count line.
    EXPECT_NE(r.out.find("    1 file(s)\nDeleting 2 files\n"), std::string::npos) << r.out;
    EXPECT_EQ(listTree(work), std::vector<std::string>{"other.txt"});
    const Layout now = readArchive(dir / "arch.arj");
    EXPECT_EQ(entryNames(now), (std::vector<std::string>{"kept.txt", "new.txt"}));
    EXPECT_EQ(dataOf(now, "new.txt"), "added now");
}

TEST(ArchiveRun, MovedDirectoriesGoOnceEmptied) {
    TempDir dir;
    const std::string work = dir / "work";
    writeFile(work + "/outer/inner/f.txt", "deep");
    writeFile(work + "/outer/g.txt", "shallow");
    // With -a1 the directories become entries of their own. On disk, inner has to go before outer,
    // since a directory can be removed only when nothing is left in it.
    const RunResult r = plov(work, {"m", "-mp0", "-r", "-a1", "../arch"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(listTree(work), std::vector<std::string>{});
    const Layout now = readArchive(dir / "arch.arj");
    std::vector<std::string> names = entryNames(now);
    std::sort(names.begin(), names.end());   // within a directory: the order of the search
    EXPECT_EQ(names, (std::vector<std::string>{"outer", "outer/g.txt", "outer/inner",
                                               "outer/inner/f.txt"}));
    // A directory's entry carries file type 3.
    EXPECT_EQ(findEntry(now, "outer")->fileType, 3u);
}

TEST(ArchiveRun, SelectionErrorsEndTheRunAfterTheArchiveIsWritten) {
    TempDir dir;
    writeFile(dir / "f.txt", "contents");
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "arch", "f.txt"}).exitCode, 0);
    writeFile(dir / "g.txt", "more");
    // Naming the archive as its own input is the selection error here; g.txt after it is valid and
    // must still be added.
    const RunResult r = plov(dir.path(), {"a", "-mp0", "arch", "arch.arj", "g.txt"});
    EXPECT_EQ(r.exitCode, 7) << describe(r);
    EXPECT_NE(r.out.find("\nCan't add archive arch.arj to itself\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    1 file(s)\n\nFound     1 error(s)!\n"), std::string::npos) << r.out;
    // The new entry is there despite exit code 7: the error decides how the run ends, not whether
    // the archive is written.
    EXPECT_EQ(entryNames(readArchive(dir / "arch.arj")),
              (std::vector<std::string>{"f.txt", "g.txt"}));
    EXPECT_TRUE(tempArchivesIn(dir.path()).empty());
}

// The archive's name and access rights belong to the user: an archive reached through a
// symbolic link is updated where it lies, the link stays, and a private archive stays private.
TEST(ArchiveRun, UpdateKeepsTheLinkToTheArchiveAndItsAccessRights) {
    TempDir dir;
    writeFile(dir / "f.txt", "contents");
    writeFile(dir / "g.txt", "more");
    makeDirectories(dir / "store");
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "store/real.arj", "f.txt"}).exitCode, 0);
    // Narrower than the mode a new file gets under a usual umask, so an update that wrote a fresh
    // file without carrying the mode over would fail below.
    ASSERT_EQ(chmod((dir / "store/real.arj").c_str(), 0600), 0);
    // The target is relative to the directory of the link, not to the working directory.
    ASSERT_EQ(symlink("store/real.arj", (dir / "link.arj").c_str()), 0);

    const RunResult r = plov(dir.path(), {"a", "-mp0", "link.arj", "g.txt"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat((dir / "link.arj").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir / "store/real.arj").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permission bits together with setuid,
    // setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(entryNames(readArchive(dir / "store/real.arj")),
              (std::vector<std::string>{"f.txt", "g.txt"}));
    EXPECT_TRUE(tempArchivesIn(dir.path()).empty());
    // Both directories are searched, since a temporary archive could be left beside the link or
    // beside the file it points to.
    EXPECT_TRUE(tempArchivesIn(dir / "store").empty());
}

// A name without extension finds NAME.arj, and where that is not there NAME.ARJ in any letter
// case, instead of making a second archive beside it; with both, NAME.arj.
TEST(ArchiveRun, ArchiveNameWithoutExtensionFindsItsExtensionInAnyCase) {
    // The archives made beforehand, and the one that the name without extension must lead to.
    struct Case { std::vector<std::string> existing; std::string archive; };
    const Case cases[] = {
        {{"UP.ARJ"}, "UP.ARJ"},
        {{"UP.Arj"}, "UP.Arj"},
        {{"UP.arj", "UP.ARJ"}, "UP.arj"},
        {{}, "UP.arj"},
        {{"sub/UP.ARJ"}, "sub/UP.ARJ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir dir;
        writeFile(dir / "a.txt", "a");
        writeFile(dir / "b.txt", "b");
        makeDirectories(dir / "sub");
        for (const std::string& name : c.existing)
            ASSERT_EQ(plov(dir.path(), {"a", "-mp0", name, "a.txt"}).exitCode, 0) << name;
        // Cuts the four characters of the extension: "sub/UP.ARJ" becomes "sub/UP".
        const std::string stem = c.archive.substr(0, c.archive.size() - 4);
        const RunResult r = plov(dir.path(), {"u", "-mp0", stem, "b.txt"});
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_NE(r.out.find(c.archive + "\n"), std::string::npos) << r.out;
        // An archive that was found holds a.txt already and gains b.txt; one made anew holds b.txt
        // alone.
        const std::vector<std::string> expected =
            c.existing.empty() ? std::vector<std::string>{"b.txt"} : std::vector<std::string>{"a.txt", "b.txt"};
        EXPECT_EQ(entryNames(readArchive(dir / c.archive)), expected);
        size_t archives = 0;
        // The size test comes first because f.size() - 4 would wrap around for a shorter name.
        for (const std::string& f : listTree(dir.path()))
            if (f.size() > 4 && (f.substr(f.size() - 4) == ".arj" || f.substr(f.size() - 4) == ".ARJ" ||
                                 f.substr(f.size() - 4) == ".Arj"))
                ++archives;
        // With no archive beforehand the run makes one, so at least 1 is expected; with UP.arj and
        // UP.ARJ both present the count stays 2.
        EXPECT_EQ(archives, std::max<size_t>(c.existing.size(), 1)) << "a second archive was made";
        // plov l hands the name on: arjj finds the same archive.
        const RunResult l = plov(dir.path(), {"l", stem});
        EXPECT_EQ(l.exitCode, 0) << describe(l);
        EXPECT_NE(l.out.find(c.archive), std::string::npos) << l.out;
    }
}

}  // namespace
