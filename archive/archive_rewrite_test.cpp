// archive/archive_rewrite_test.cpp - the temporary archive, the commit with its time stamp,
// backup and work-directory copy, the abandon path, and the failures of the commit step, on
// real files. Each failure must leave the archive as it was.
#include "archive/archive_rewrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/run_values.h"
#include "base/messages.h"
#include "platform/platform.h"
#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Packed DOS time, 2001-02-03 04:05:00: years since 1980 from bit 25, month from bit 21, day from
// bit 16, hour from bit 11, minute from bit 5, the seconds left at 0. With the year in the top
// bits, two such values compare as plain integers in time order.
constexpr uint32_t OLD_TIME = (uint32_t(2001 - 1980) << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5);
// 2011-06-07 08:00:00 in the same packing. It lies after OLD_TIME and before the present clock, so
// a test can tell the old archive's time, the newest entry's time and the time of writing apart.
constexpr uint32_t NEWEST_TIME = (uint32_t(2011 - 1980) << 25) | (6u << 21) | (7u << 16) | (8u << 11);

// Each test works in its own temporary directory, but oldArchive, newArchive, archiveRun,
// currentHeader and the rewrite's state belong to the process. SetUp and TearDown therefore bring
// them back to a known state. The usual order in a test is existingArchive (left out when there is
// no old archive), createTempArchive, writeNew, then finishArchive.
class ArchiveRewriteTest : public testing::Test {
protected:
    void SetUp() override {
        archive = dir / "ARCH.ARJ";
        // A fresh value drops what an earlier test set, such as recover.
        archiveRun = ArchiveRunValues{};
        // Only the pointer is stored here, so the string must not be changed while the test runs.
        archiveRun.archiveName = archive.c_str();
        archiveRun.keepBackup = 0;
        archiveRun.archiveTime = 0;
        archiveRun.keepTemp = 0;
        archiveRun.ignoreReadOnly = 0;
        // With archiveTime -1 a newestTime of 0 means that no file entry was seen, and no time is
        // set.
        currentHeader.newestTime = 0;
    }
    void TearDown() override {
        // A RunStop converts to true when there is a stop, and abandoning gives none. After a
        // commit this finds nothing left to do; after a test that stopped halfway it closes both
        // streams and removes the temporary archive.
        EXPECT_FALSE(finishArchive(false));
        // createTempArchive installed the abandon as the fatal path's clean-up; it must not run
        // for a later test.
        fatalCleanup = nullptr;
        // The work directory's name is a local string of the test that set it and is gone by now.
        // The abandon above does not read this pointer.
        archiveRun.workDirectory = nullptr;
    }
    // An old archive on disk, opened as the run driver opens it.
    void existingArchive(const std::string& bytes) {
        // The time is set only after the content is written, since writing would change it again.
        // A failed ASSERT in this helper returns from the helper only, not from the test that
        // called it.
        writeFile(archive, bytes);
        const int handle = openFileForReading(archive.c_str(), false);
        setFileTime(handle, OLD_TIME);
        closeFile(handle);
        ASSERT_TRUE(oldArchive.tryOpen(archive.c_str(), "rb"));
    }
    // The commit and the abandon never parse the archive, so plain text serves as its content in
    // the tests that do not walk entries.
    void writeNew(const std::string& bytes) { newArchive.writeExact(bytes.data(), bytes.size()); }
    uint32_t timeOf(const std::string& name) {
        const int handle = openFileForReading(name.c_str(), false);
        uint32_t t = 0;
        getFileTime(handle, t);
        closeFile(handle);
        return t;
    }
    // Comparing the whole listing also finds a leftover temporary archive, copy or link name.
    std::vector<std::string> files() { return listTree(dir.path()); }

    TempDir dir;
    std::string archive;
};

// Existence is what makes a name taken: the empty $01 is passed over just like $00, and neither is
// opened.
TEST_F(ArchiveRewriteTest, TemporaryNameSkipsNamesThatExist) {
    writeFile(dir / "ARJTEMP.$00", "mine");
    writeFile(dir / "ARJTEMP.$01", "");
    ASSERT_FALSE(createTempArchive());
    EXPECT_EQ(std::string(tempArchiveName()), dir / "ARJTEMP.$02");
    EXPECT_EQ(readFile(dir / "ARJTEMP.$00"), "mine");
}

// The temporary archive receives the old entries: it is no more open than the old archive.
TEST_F(ArchiveRewriteTest, TemporaryArchiveIsAsPrivateAsTheOldOne) {
    SKIP_UNLESS_POSIX_BUILD("Unix access modes");
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0644)}) {
        SCOPED_TRACE(mode);
        existingArchive("old archive");
        // The old archive is open already, but createTempArchive takes the rights by the archive's
        // name, so a mode set now still counts. All three modes let the owner write, so the next
        // round can write the file again.
        chmod(archive.c_str(), mode);
        ASSERT_FALSE(createTempArchive());
        struct stat st;
        ASSERT_EQ(stat(tempArchiveName(), &st), 0);
        // The mask leaves the permission bits and drops the file type that st_mode also holds.
        EXPECT_EQ(st.st_mode & 0777, mode);
        // The abandon frees ARJTEMP.$00 and closes the old archive for the next mode.
        ASSERT_FALSE(finishArchive(false));
    }
}

TEST_F(ArchiveRewriteTest, NoFreeTemporaryNameIsFatal) {
    for (int i = 0; i < 100; ++i) {
        char name[16];
        snprintf(name, sizeof name, "ARJTEMP.$%02d", i);
        writeFile(dir / name, "");
    }
    const RunStop stop = createTempArchive();
    EXPECT_EQ(stop.code, 2);
    // The message names the last name tried: the loop ends with number 99 still in the output
    // buffer.
    EXPECT_EQ(stop.message, "Can't open " + (dir / "ARJTEMP.$99") + ": ARJTEMP.$00 to ARJTEMP.$99 are all taken");
    EXPECT_FALSE(newArchive.isOpen());
}

// Without an old archive the commit takes its renameFile branch, with no lock, no check and no
// backup.
TEST_F(ArchiveRewriteTest, NewArchiveTakesItsNameOnCommit) {
    ASSERT_FALSE(createTempArchive());
    writeNew("new archive");
    ASSERT_FALSE(finishArchive(true));
    EXPECT_EQ(readFile(archive), "new archive");
    EXPECT_EQ(files(), std::vector<std::string>{"ARCH.ARJ"});
}

TEST_F(ArchiveRewriteTest, AbandonedArchiveLeavesNothingUnlessKept) {
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        archiveRun.keepTemp = keep;
        existingArchive("old archive");
        ASSERT_FALSE(createTempArchive());
        writeNew("partial");
        // A copy is needed for the checks after the finish, because tempArchiveName returns the
        // buffer that the rewrite itself uses.
        const std::string temp = tempArchiveName();
        ASSERT_FALSE(finishArchive(false));
        EXPECT_EQ(readFile(archive), "old archive");
        EXPECT_EQ(fileExists(temp), keep == 1);
        if (keep) {
            EXPECT_EQ(readFile(temp), "partial");
        }
        // Needed after the round with keepTemp 1, where the file stays; in the other round it is
        // gone and the result does not matter.
        removeFile(temp.c_str());
    }
}

TEST_F(ArchiveRewriteTest, UpdateReplacesTheArchiveAndSetsTheChosenTime) {
    // archiveTime selects the source of the stamp: 1 the old archive, -1 the newest entry, 0 none.
    // When neither expectation is set, the file must carry the time it was written.
    struct Case { int32_t archiveTime; uint32_t newest; bool expectOld, expectNewest; };
    const Case cases[] = {
        {0, NEWEST_TIME, false, false},
        {1, NEWEST_TIME, true, false},    // -s1: the old archive's time
        {-1, NEWEST_TIME, false, true},   // -s: the newest file entry
        {-1, 0, false, false},            // -s without any file entry: time of writing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archiveTime);
        archiveRun.archiveTime = c.archiveTime;
        existingArchive("old archive");
        ASSERT_FALSE(createTempArchive());
        // The commit reads this value while it seals the archive, so it must be set before
        // finishArchive.
        currentHeader.newestTime = c.newest;
        writeNew("new archive");
        ASSERT_FALSE(finishArchive(true));
        EXPECT_EQ(readFile(archive), "new archive");
        EXPECT_EQ(files(), std::vector<std::string>{"ARCH.ARJ"});
        const uint32_t t = timeOf(archive);
        if (c.expectOld) {
            EXPECT_EQ(t, OLD_TIME);
        }
        if (c.expectNewest) {
            EXPECT_EQ(t, NEWEST_TIME);
        }
        if (!c.expectOld && !c.expectNewest) {
            // No stamp was set, so the time comes from the clock. Any moment after 2011-06-07
            // 08:00 packs to a larger number.
            EXPECT_GT(t, NEWEST_TIME);
        }
    }
}

TEST_F(ArchiveRewriteTest, BackupKeepsTheOldArchiveAndReplacesAnOlderBackup) {
    archiveRun.keepBackup = 1;
    // The second round puts a file under the backup's name first; the backup must replace it, not
    // fail on it.
    for (bool olderBackup : {false, true}) {
        SCOPED_TRACE(olderBackup);
        if (olderBackup) writeFile(dir / "ARCH.BAK", "older backup");
        existingArchive("old archive");
        ASSERT_FALSE(createTempArchive());
        writeNew("new archive");
        ASSERT_FALSE(finishArchive(true));
        EXPECT_EQ(readFile(archive), "new archive");
        EXPECT_EQ(readFile(dir / "ARCH.BAK"), "old archive");
        // Where hard links exist, the backup is first linked under an ARJTEMP name and then moved
        // to ARCH.BAK. The listing shows that this name does not stay behind.
        EXPECT_EQ(files(), (std::vector<std::string>{"ARCH.ARJ", "ARCH.BAK"}));
        removeFile((dir / "ARCH.BAK").c_str());
    }
}

TEST_F(ArchiveRewriteTest, WorkDirectoryCopyCarriesTheTimeAndLeavesNoTemporaryFile) {
    TempDir work;
    // The final slash matters: the temporary name replaces the name part of this path, so without
    // it the directory's own last component would be replaced.
    const std::string workDir = work.path() + "/";
    archiveRun.workDirectory = const_cast<char*>(workDir.c_str());
    // The archive is sealed twice here, once in the work directory and once as the copy beside the
    // archive. The copy is the one renamed into place, so it must get the old time too.
    archiveRun.archiveTime = 1;
    existingArchive("old archive");
    ASSERT_FALSE(createTempArchive());
    EXPECT_EQ(std::string(tempArchiveName()), work / "ARJTEMP.$00");
    const std::string content = randomBytes(5000, 3);
    writeNew(content);
    ASSERT_FALSE(finishArchive(true));
    EXPECT_EQ(readFile(archive), content);
    EXPECT_EQ(timeOf(archive), OLD_TIME);
    EXPECT_EQ(files(), std::vector<std::string>{"ARCH.ARJ"});
    // The work copy is deleted only after the new archive is in place.
    EXPECT_TRUE(listTree(work.path()).empty());
}

TEST_F(ArchiveRewriteTest, ReadOnlyArchiveIsReplacedOnlyWithHa) {
    existingArchive("old archive");
    // Set after the archive was opened, so this concerns only the rewrite: the commit looks at the
    // read-only state by name just before it replaces the file.
    chmod(archive.c_str(), 0444);
    archiveRun.ignoreReadOnly = 1;
    ASSERT_FALSE(createTempArchive());
    writeNew("new archive");
    ASSERT_FALSE(finishArchive(true));
    EXPECT_EQ(readFile(archive), "new archive");
    EXPECT_EQ(files(), std::vector<std::string>{"ARCH.ARJ"});
}

// What another run does when it commits: its archive is renamed over the name.
void replaceArchive(const TempDir& d) {
    writeFile(d / "ARCH.TMP", "someone else's");
    rename((d / "ARCH.TMP").c_str(), (d / "ARCH.ARJ").c_str());
}

// Failures of the commit step: the archive stays as it was (or as another program left it),
// the complete new archive stays under its temporary name and the message names it.
TEST_F(ArchiveRewriteTest, FailedCommitKeepsTheArchiveAndNamesTheTemporaryArchive) {
    SKIP_WITHOUT_FORK();
    struct Case {
        const char* what;
        bool oldExists;
        // A plain function pointer takes only lambdas without captures, so the directory is passed
        // as an argument.
        void (*prepare)(const TempDir& dir);
        const char* message;
        const char* archiveAfter;   // null: as before the run; empty: none
    };
    // Two messages in order: the stop's own, then the line the clean-up prints because the
    // temporary archive was already complete.
    constexpr const char* REPLACED = "ARCH\\.ARJ was replaced by another program during the run\n"
                                     "The new archive is kept as .*ARJTEMP\\.\\$00";
    const Case cases[] = {
        {"read-only archive without -ha", true,
         [](const TempDir& d) { chmod((d / "ARCH.ARJ").c_str(), 0444); },
         "Can't delete .*ARCH\\.ARJ\n.*\nThe new archive is kept as .*ARJTEMP\\.\\$00", nullptr},
        {"backup name taken by a directory", true,
         [](const TempDir& d) {
             archiveRun.keepBackup = 1;
             writeFile(d / "ARCH.BAK/inside", "x");
         },
         "Can't rename .*ARCH\\.ARJ\nThe new archive is kept as .*ARJTEMP\\.\\$00", nullptr},
        {"archive appeared meanwhile", false,
         [](const TempDir& d) { writeFile(d / "ARCH.ARJ", "someone else's"); },
         "Can't rename .*ARJTEMP\\.\\$00\nThe new archive is kept as .*ARJTEMP\\.\\$00",
         "someone else's"},
        // Another run put its archive in place after this one had read the old archive:
        // committing would drop what that run added.
        {"archive replaced meanwhile", true, replaceArchive, REPLACED, "someone else's"},
        {"archive replaced meanwhile, -k", true,
         [](const TempDir& d) {
             archiveRun.keepBackup = 1;
             replaceArchive(d);
         },
         REPLACED, "someone else's"},
        {"archive deleted meanwhile", true,
         [](const TempDir& d) { removeFile((d / "ARCH.ARJ").c_str()); }, REPLACED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.oldExists) existingArchive("old archive");
        // A missing archive counts as an empty string, here and in the comparison after the stop.
        const std::string before = fileExists(archive) ? readFile(archive) : "";
        // finishArchive only returns the stop; stopFor turns it into the fatal stop with code 5.
        // prepare runs after the new archive is written and before the commit, where another
        // program would interfere.
        EXPECT_FATAL_STOP({
            ASSERT_FALSE(createTempArchive());
            writeNew("new archive");
            c.prepare(dir);
            if (const RunStop stop = finishArchive(true)) stopFor(stop);
        }, 5, c.message);
        oldArchive.close();
        // The new archive had been sealed before the failure, so it must be there in full.
        EXPECT_EQ(readFile(dir / "ARJTEMP.$00"), "new archive");
        const std::string after = c.archiveAfter ? c.archiveAfter : before;
        EXPECT_EQ(fileExists(archive) ? readFile(archive) : "", after);
        // These cases fail at or before the check of the old archive, which comes ahead of the
        // backup, so even with -k no ARCH.BAK may appear.
        if (c.archiveAfter) {
            EXPECT_FALSE(fileExists(dir / "ARCH.BAK"));
        }
        // Undoes the read-only case, so that the next case can write the archive again.
        chmod(archive.c_str(), 0644);
        // In one case ARCH.BAK is a directory with a file in it, which removeFile alone would not
        // clear.
        removeTree(dir.path() + "/ARCH.BAK");
        // Were it left, the next case would get ARJTEMP.$01 and its message would not match.
        removeFile((dir / "ARJTEMP.$00").c_str());
        // The case in which an archive appears meanwhile has to start with none.
        removeFile(archive.c_str());
        archiveRun.keepBackup = 0;
    }
}

// Here the stop comes before the archive is sealed, so the clean-up treats the file as unfinished:
// it is deleted, or kept when keepTemp is set.
TEST_F(ArchiveRewriteTest, FatalStopBeforeTheCommitDeletesTheTemporaryArchive) {
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        archiveRun.keepTemp = keep;
        existingArchive("old archive");
        EXPECT_FATAL_STOP({
            ASSERT_FALSE(createTempArchive());
            writeNew("partial");
            fatalError(EXIT_FATAL, "Break signaled!");
        }, 2, "Break signaled!");
        oldArchive.close();
        EXPECT_EQ(readFile(archive), "old archive");
        EXPECT_EQ(fileExists(dir / "ARJTEMP.$00"), keep == 1);
        removeFile((dir / "ARJTEMP.$00").c_str());
    }
}

TEST_F(ArchiveRewriteTest, DeleteFileKeepsTheReadOnlyRule) {
    struct Case { bool readOnly; int32_t ha; bool deleted; };
    // On Unix a file of mode 0444 can be unlinked when its directory is writable, so the second
    // case shows that the refusal comes from deleteFile's own check.
    const Case cases[] = {{false, 0, true}, {true, 0, false}, {true, 1, true}};
    for (const Case& c : cases) {
        writeFile(dir / "f", "x");
        chmod((dir / "f").c_str(), c.readOnly ? 0444 : 0644);
        archiveRun.ignoreReadOnly = c.ha;
        testing::internal::CaptureStdout();
        EXPECT_EQ(deleteFile((dir / "f").c_str()), c.deleted);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fileExists(dir / "f"), !c.deleted);
        EXPECT_EQ(out, c.deleted ? "" : "Can't delete " + (dir / "f") + "\n");
        chmod((dir / "f").c_str(), 0644);
        removeFile((dir / "f").c_str());
    }
}

// Once committed, the archive is no moved file, under whatever name a move reaches it.
TEST_F(ArchiveRewriteTest, DeleteFileNeverTakesTheCommittedArchive) {
    existingArchive("old archive");
    ASSERT_FALSE(createTempArchive());
    writeNew("new archive");
    ASSERT_FALSE(finishArchive(true));
    // Placed after the commit, so that the commit is still tested where symbolic links are not
    // available.
    SKIP_WITHOUT_POSIX_FILES();
    // The link leads back to the directory itself, so here/ARCH.ARJ is the committed archive under
    // another path.
    ASSERT_EQ(symlink(".", (dir / "here").c_str()), 0);
    // With -ha set, a refusal cannot come from the read-only rule; it must come from the
    // comparison with the committed archive.
    archiveRun.ignoreReadOnly = 1;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(deleteFile((dir / "here/ARCH.ARJ").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't delete " + (dir / "here/ARCH.ARJ") + "\n");
    EXPECT_EQ(readFile(archive), "new archive");
    // Another file reached through the same link can be deleted: the guard goes by which file it
    // is, not by how the path is spelled.
    writeFile(dir / "other", "x");
    EXPECT_TRUE(deleteFile((dir / "here/other").c_str()));
}

TEST_F(ArchiveRewriteTest, CopiedAndSkippedEntriesKeepTheStreamsInStep) {
    arj_format::Block main;
    main.fileType = 2;
    main.name = "ARCH.ARJ";
    arj_format::Block one;
    one.name = "one";
    one.packedSize = one.unpackedSize = 3;
    one.extHeaders = {"ext"};
    arj_format::Block two = one;
    two.name = "two";
    two.extHeaders.clear();
    const std::string old = arj_format::blockOf(main) + arj_format::blockOf(one) + "111" +
                            arj_format::blockOf(two) + "222" + arj_format::endMarker();
    existingArchive(old);
    ASSERT_FALSE(createTempArchive());
    // The file starts with its main header, so the search ends at 0 with nothing in front to copy.
    ASSERT_EQ(findHeader(SEARCH_FIRST_LIMIT), 0);
    ASSERT_EQ(readHeader(), 1);
    currentHeader.carryExtHeaders = true;
    writeHeader(true, true);   // the main header, as it was
    ASSERT_EQ(readNextEntry(), 1);
    // The directory entry brings no data of its own, so the old "111" must be stepped over and not
    // copied.
    NewEntryValues directory;   // replaces "one": a header only, carrying the old extended headers
    directory.storedName = "one";
    directory.attributes = 0x10;
    directory.accessMode = 0x10;
    buildFileHeader(directory, true);
    // buildFileHeader has carried over the old extended headers, which leaves the old stream at
    // the data. The skip is relative to that position and lands on the header of "two".
    skipOldData();
    ASSERT_EQ(readNextEntry(), 1);
    EXPECT_STREQ(currentHeader.fileName(), "two");
    copyOldEntry();
    ASSERT_EQ(readNextEntry(), 0);
    writeEndMarker();
    ASSERT_FALSE(finishArchive(true));
    const std::string a = readFile(archive);
    const arj_format::Block newMain = arj_format::parseBlock(a, 0);
    EXPECT_EQ(a.substr(0, newMain.headerEnd), arj_format::blockOf(main));
    const arj_format::Block replaced = arj_format::parseBlock(a, newMain.headerEnd);
    EXPECT_TRUE(replaced.crcOk);
    EXPECT_EQ(replaced.name, "one");
    EXPECT_EQ(replaced.fileType, 3u);
    EXPECT_EQ(replaced.extHeaders, one.extHeaders);
    // "two" must follow the replaced header directly; a byte of "111" left over, or one of "two"
    // lost, would show here.
    EXPECT_EQ(a.substr(replaced.headerEnd), arj_format::blockOf(two) + "222" + arj_format::endMarker());
}

// Kept entries go over as the bytes they are in the old archive, however many follow on each
// other: around a dropped entry, junk skipped by -jr, bytes written in between, pieces of
// more than 1 MB and a run long enough for the copy to hand the system its cache hints. A
// stored name with a '\' of its own comes back with '/', as every header this system writes;
// without the separator flag the name stays as it is.
TEST_F(ArchiveRewriteTest, KeptEntriesGoOverByteForByte) {
    // keep copies the entry, drop leaves it out, and writeFirst puts other bytes into the new
    // archive just before copying. The last one breaks a run of kept entries: what is still owed
    // from before must come out ahead of those bytes.
    enum Action { keep, drop, writeFirst };
    struct Entry {
        std::string name;
        unsigned flags;
        std::vector<std::string> ext;
        size_t size;
        Action action;
        std::string junkBefore;   // read only with -jr
    };
    struct Case {
        const char* what;
        int recover;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"one run", 0, {{"a/one", 0x10, {}, 5, keep, ""}, {"two", 0x10, {"ext", "more"}, 0, keep, ""},
                        {"d/three", 0x10, {}, 2500000, keep, ""}, {"four", 0x11, {}, 70000, keep, ""},
                        {"five", 0x10, {}, 9 * 1024 * 1024 + 3, keep, ""}}},
        {"breaks", 0, {{"one", 0x10, {}, 3000, keep, ""}, {"gone", 0x10, {"x"}, 1200000, drop, ""},
                       {"two", 0x10, {}, 1100000, keep, ""}, {"three", 0x10, {}, 10, writeFirst, ""},
                       {"four", 0x10, {}, 0, keep, ""}}},
        {"names", 0, {{"plain", 0x10, {}, 100, keep, ""}, {"back\\slash", 0x10, {"e"}, 100, keep, ""},
                      {"no\\flag", 0x00, {}, 100, keep, ""}, {"last/one", 0x10, {}, 100, keep, ""}}},
        {"recovered", 1, {{"one", 0x10, {}, 2000, keep, ""}, {"two", 0x10, {}, 300000, keep, "JUNK JUNK"},
                          {"three", 0x10, {"ext"}, 7, keep, std::string(70000, 'j')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arj_format::Block main;
        main.fileType = 2;
        main.name = "ARCH.ARJ";
        std::string old = arj_format::blockOf(main);
        // The expected archive grows beside the old one, from the same blocks and data.
        std::string expected = old;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            arj_format::Block b;
            b.name = e.name;
            b.flags = e.flags;
            b.extHeaders = e.ext;
            b.packedSize = b.unpackedSize = uint32_t(e.size);
            // A different seed for each entry gives different data, so a range copied from the
            // wrong entry shows up.
            const std::string data = randomBytes(e.size, unsigned(i + 1));
            // The junk goes into the old archive only and must not reach the new one.
            old += e.junkBefore + arj_format::blockOf(b) + data;
            if (e.action == drop) continue;
            if (e.action == writeFirst) expected += "written";
            // The same block goes into both strings, so the backslash in the name back\slash must
            // come through unchanged, flag 0x10 or not.
            expected += arj_format::blockOf(b) + data;
        }
        old += arj_format::endMarker();
        expected += arj_format::endMarker();
        existingArchive(old);
        // Must be set before the entries are read, since it is what lets the reader pass over the
        // junk.
        archiveRun.recover = c.recover;
        ASSERT_FALSE(createTempArchive());
        ASSERT_EQ(findHeader(SEARCH_FIRST_LIMIT), 0);
        ASSERT_EQ(readHeader(), 1);
        currentHeader.carryExtHeaders = true;
        writeHeader(true, true);   // the main header, as it was
        for (const Entry& e : c.entries) {
            ASSERT_EQ(readNextEntry(), 1);
            if (e.action == drop) {
                // readNextEntry stops in front of the extended headers, and skipOldData counts
                // only the packed data from the current position. Without this step the skip would
                // end short by the length of the "x" header of "gone".
                ASSERT_EQ(skipExtendedHeaders(oldArchive.file), HeaderStatus::found);
                skipOldData();
                continue;
            }
            if (e.action == writeFirst) writeNew("written");
            copyOldEntry();
        }
        ASSERT_EQ(readNextEntry(), 0);
        // Copied ranges may still be owed at this point; they have to stand in front of the end
        // marker.
        writeEndMarker();
        ASSERT_FALSE(finishArchive(true));
        const std::string a = readFile(archive);
        EXPECT_EQ(a.size(), expected.size());
        // A plain truth check keeps a failure from printing megabytes of binary data; the size
        // compared before it gives a first hint of what went wrong.
        EXPECT_TRUE(a == expected) << "the archive differs from the expected bytes";
    }
}

}  // namespace
