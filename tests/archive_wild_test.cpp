// tests/archive_wild_test.cpp - updating archives that other programs wrote, as they come:
// volume sets and chapter archives are refused untouched; whatever stands behind the end marker
// goes over (recovery data, which would no longer match, are dropped and no longer announced);
// kept entries go over byte for byte; a replaced entry gets the new file's access and creation
// times where its header has room; arjj d of every entry deletes the archive; read-only
// archives and directories, and failures the system reports on the way, leave nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::fileExists;
using testing_support::listTree;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string REAL_WORLD = std::string(PLOV_SOURCE_DIR) + "/../shared/realworld";

#define SKIP_WITHOUT_REAL_WORLD()                 \
    if (!fileExists(REAL_WORLD + "/README.md")) \
    GTEST_SKIP() << "no archives from the wild in " << REAL_WORLD

RunResult arjj(const std::string& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> argv{testing_support::arjjPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runIn(cwd, argv);
}

RunResult arj(const std::string& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"arj"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runIn(cwd, argv);
}

// Copies the archives of the wild into dir, writable (they are stored read-only).
void copyRealWorld(const TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        writeFile(dir / name, readFile(REAL_WORLD + "/" + name));
        chmod((dir / name).c_str(), 0644);
    }
}

// Every file under dir with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : listTree(dir))
        if (name.back() != '/') files[name] = readFile(dir + "/" + name);
    return files;
}

uint32_t get32(const std::string& s, size_t at) {
    return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// The archive in the bytes of a file: its layout from the first main header whose CRC holds,
// and the bytes behind its end marker.
struct Found {
    Layout layout;
    size_t start = std::string::npos;
    std::string trailing;
};

Found findArchive(const std::string& bytes) {
    Found found;
    for (size_t at = 0; at + 4 < bytes.size(); ++at) {
        if (uint8_t(bytes[at]) != 0x60 || uint8_t(bytes[at + 1]) != 0xEA) continue;
        Layout layout = arj_format::readLayout(bytes, at);
        if (!layout.main.crcOk || layout.main.fileType != 2) continue;
        if (!layout.error.empty() && layout.error != "bytes behind the end marker") continue;
        const size_t end = (layout.entries.empty() ? layout.main.headerEnd : layout.entries.back().dataEnd) + 4;
        found.layout = layout;
        found.start = at;
        found.trailing = bytes.substr(end);
        return found;
    }
    return found;
}

// What plov u does with each archive of the wild: refuses it, the file and every other file
// beside it as they were, or updates it so that arj and arjj test it clean, with every old
// entry byte for byte, the bytes in front of it and behind it kept (recovery data aside).
TEST(ArchiveWild, UpdateRefusesUntouchedOrKeepsEverything) {
    SKIP_WITHOUT_REAL_WORLD();
    const std::vector<std::string> all = {
        "ARJMV241.ARJ", "ARJMV241.A01", "ARJMV241.A02", "ARJMV286.ARJ", "ARJMV287.ARJ", "ARJMV288.ARJ",
        "ARJMVOLN.ARJ", "ARJMV001.ARJ", "ARJMV002.ARJ", "ARJCMNT.ARJ", "test.png.emb-arjs",
        "example2.arj", "example4_chapters.arj", "long-name.arj"};
    struct Case {
        const char* archive;
        int refusedWith;         // 0: updated
        const char* why;         // in the message of a refusal
        bool recoveryDropped;    // updated: the recovery data behind the end marker are gone
    };
    const char* const volume = "is a volume of a multi-volume archive";
    const char* const chapters = "is a chapter archive";
    const Case cases[] = {
        {"ARJMV241.ARJ", 7, volume, false}, {"ARJMV241.A01", 7, volume, false}, {"ARJMV241.A02", 7, volume, false},
        {"ARJMV286.ARJ", 7, volume, false}, {"ARJMV287.ARJ", 7, volume, false}, {"ARJMV288.ARJ", 7, volume, false},
        {"ARJMVOLN.ARJ", 7, volume, false}, {"ARJMV001.ARJ", 7, volume, false}, {"ARJMV002.ARJ", 7, volume, false},
        {"example4_chapters.arj", 7, chapters, false},
        {"long-name.arj", 2, "Bad header", false},   // a header longer than plov reads
        {"ARJCMNT.ARJ", 0, "", false},
        {"test.png.emb-arjs", 0, "", false},
        {"example2.arj", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir dir;
        copyRealWorld(dir, all);
        writeFile(dir / "new.txt", "a file added to an archive of the wild\n");
        const auto before = snapshot(dir.path());
        const RunResult r = plov(dir.path(), {"u", c.archive, "new.txt"});
        if (c.refusedWith != 0) {
            EXPECT_EQ(r.exitCode, c.refusedWith) << describe(r);
            EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
            EXPECT_TRUE(snapshot(dir.path()) == before) << "a file changed, or one was added";
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
        if (havePeer("arj")) {
            const RunResult t = arj(dir.path(), {"t", c.archive});
            EXPECT_EQ(t.exitCode, 0) << describe(t);
            EXPECT_EQ(t.out.find("No ARJ-PROTECT"), std::string::npos) << t.out;
        }
        const RunResult t = arjj(dir.path(), {"t", c.archive});
        EXPECT_EQ(t.exitCode, 0) << describe(t);
        const Found old = findArchive(before.at(c.archive));
        const std::string nowBytes = readFile(dir / c.archive);
        const Found now = findArchive(nowBytes);
        ASSERT_NE(now.start, std::string::npos) << "no archive in the new file";
        EXPECT_TRUE(nowBytes.substr(0, now.start) == before.at(c.archive).substr(0, old.start))
            << "the bytes in front of the archive changed";
        for (const Block& e : old.layout.entries) {
            const Block* kept = findEntry(now.layout, e.name);
            ASSERT_NE(kept, nullptr) << e.name << " is gone";
            EXPECT_TRUE(kept->raw == e.raw) << e.name << " did not go over byte for byte";
        }
        EXPECT_NE(findEntry(now.layout, "new.txt"), nullptr);
        if (c.recoveryDropped) {
            EXPECT_EQ(now.trailing, "");
            EXPECT_NE(r.out.find("Recovery data of " + std::string(c.archive) +
                                 " removed: it no longer matches the archive\n"),
                      std::string::npos)
                << r.out;
        } else {
            EXPECT_TRUE(now.trailing == old.trailing) << "the bytes behind the end marker changed";
        }
    }
}

// Every updating command, on every volume of a set, with -jk too: refused before anything is
// written, every volume as it was, no temporary archive.
TEST(ArchiveWild, VolumesAreRefusedByEveryUpdatingCommand) {
    SKIP_WITHOUT_REAL_WORLD();
    const std::vector<std::string> set = {"ARJMV241.ARJ", "ARJMV241.A01", "ARJMV241.A02"};
    for (const char* command : {"a", "f", "m", "u"}) {
        for (const std::string& volume : set) {
            SCOPED_TRACE(std::string(command) + " " + volume);
            TempDir dir;
            copyRealWorld(dir, set);
            writeFile(dir / "TEST.TES", "a file of the name of the entry across the volumes\n");
            writeFile(dir / "n.txt", "new\n");
            const auto before = snapshot(dir.path());
            const RunResult r = plov(dir.path(), {command, "-jk", volume, "TEST.TES", "n.txt"});
            EXPECT_EQ(r.exitCode, 7) << describe(r);
            EXPECT_NE(r.out.find(volume + " is a volume of a multi-volume archive"), std::string::npos) << r.out;
            EXPECT_TRUE(snapshot(dir.path()) == before) << "a file changed, or one was added";
        }
    }
}

// The main header and the bytes behind the end marker of an archive arj protected with -hk,
// after plov u and after arjj d: no recovery data, none announced, one line that says so; arj
// tests it clean. The same for an archive followed by other bytes: they stay.
TEST(ArchiveWild, BytesBehindTheEndMarkerGoOverButRecoveryData) {
    if (!havePeer("arj")) GTEST_SKIP() << "needs arj";
    TempDir dir;
    writeFile(dir / "a.bin", randomBytes(40000, 1));
    writeFile(dir / "b.txt", sampleText(3000, 2));
    writeFile(dir / "c.txt", "new\n");
    ASSERT_EQ(arj(dir.path(), {"a", "-hk", "prot.arj", "a.bin", "b.txt"}).exitCode, 0);
    ASSERT_EQ(arj(dir.path(), {"a", "plain.arj", "a.bin", "b.txt"}).exitCode, 0);
    const std::string protectedBytes = readFile(dir / "prot.arj");
    const Found original = findArchive(protectedBytes);
    ASSERT_NE(original.layout.main.flags & 0x08, 0u) << "arj -hk made no protected archive";
    ASSERT_NE(original.trailing, "");
    const std::string appended = "\x89PNG behind the archive" + randomBytes(3000, 3);
    const std::string followed = readFile(dir / "plain.arj") + appended;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool isArjj;
    };
    const Case cases[] = {
        {"plov u", {"u", "x.arj", "c.txt"}, false},
        {"plov a, replacing", {"a", "x.arj", "b.txt"}, false},
        {"arjj d", {"d", "x.arj", "b.txt"}, true},
    };
    for (const Case& c : cases) {
        for (const bool recovery : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (recovery ? " recovery data" : " bytes appended"));
            writeFile(dir / "x.arj", recovery ? protectedBytes : followed);
            const RunResult r = c.isArjj ? arjj(dir.path(), c.args) : plov(dir.path(), c.args);
            ASSERT_EQ(r.exitCode, 0) << describe(r);
            const std::string line = "Recovery data of x.arj removed: it no longer matches the archive\n";
            EXPECT_EQ(r.out.find(line) != std::string::npos, recovery) << r.out;
            const std::string now = readFile(dir / "x.arj");
            const Found found = findArchive(now);
            ASSERT_EQ(found.start, 0u);
            if (recovery) {
                EXPECT_EQ(found.trailing, "");
                const Block& main = found.layout.main;
                EXPECT_EQ(main.flags & 0x08, 0u);
                EXPECT_EQ(main.fileCrc, 0u) << "the position of the recovery data";
                EXPECT_EQ(main.extraData.substr(0, 1), std::string(1, '\0')) << "the amount of recovery data";
                // Only those fields changed: the rest of the first header as arj wrote it.
                EXPECT_EQ(main.extraData.substr(1), original.layout.main.extraData.substr(1));
                EXPECT_EQ(main.hostOs, original.layout.main.hostOs);
            } else {
                EXPECT_TRUE(found.trailing == appended) << "the bytes behind the end marker changed";
            }
            const RunResult t = arj(dir.path(), {"t", "x.arj"});
            EXPECT_EQ(t.exitCode, 0) << describe(t);
            EXPECT_EQ(t.out.find("ARJ-PROTECT"), std::string::npos) << t.out;
            EXPECT_EQ(arjj(dir.path(), {"t", "x.arj"}).exitCode, 0);
        }
    }
}

// An archive whose main header names its last chapter, or that holds chapter labels: refused,
// untouched, with the reason and where to go instead.
TEST(ArchiveWild, ChapterArchivesAreRefusedUntouched) {
    SKIP_WITHOUT_REAL_WORLD();
    TempDir dir;
    copyRealWorld(dir, {"example4_chapters.arj"});
    writeFile(dir / "new.txt", "new\n");
    const std::string before = readFile(dir / "example4_chapters.arj");
    for (const char* command : {"a", "u", "f", "m"}) {
        SCOPED_TRACE(command);
        const RunResult r = plov(dir.path(), {command, "-jk", "example4_chapters.arj", "new.txt"});
        EXPECT_EQ(r.exitCode, 7) << describe(r);
        EXPECT_NE(r.out.find("example4_chapters.arj is a chapter archive"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("arj updates chapter archives"), std::string::npos) << r.out;
        EXPECT_TRUE(readFile(dir / "example4_chapters.arj") == before);
        EXPECT_TRUE(fileExists(dir / "new.txt"));
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    }
    // Chapter fields alone, on an archive of plain entries: the main header's last chapter.
    writeFile(dir / "one.txt", "one\n");
    ASSERT_EQ(plov(dir.path(), {"a", "plain.arj", "one.txt"}).exitCode, 0);
    std::string bytes = readFile(dir / "plain.arj");
    Found found = findArchive(bytes);
    Block main = found.layout.main;
    main.hostData = 0x0100;   // lastChapter 1
    bytes = arj_format::blockOf(main) + bytes.substr(main.headerEnd);
    writeFile(dir / "plain.arj", bytes);
    const RunResult r = plov(dir.path(), {"u", "plain.arj", "new.txt"});
    EXPECT_EQ(r.exitCode, 7) << describe(r);
    EXPECT_TRUE(readFile(dir / "plain.arj") == bytes);
}

// A stored name holding a '\' of its own under the path flag ("dir\a.txt"), beside others: the
// kept entries' blocks are the old ones byte for byte, after plov u and f, and after arjj d.
TEST(ArchiveWild, KeptEntriesGoOverAsStored) {
    TempDir dir;
    arj_format::Block main;
    main.fileType = 2;
    main.hostOs = 2;
    main.name = "names.arj";
    std::string bytes = arj_format::blockOf(main);
    std::vector<std::string> blocks;
    for (const char* name : {"dir\\a.txt", "plain.txt", "sub/b\\c.txt", "gone.txt"}) {
        arj_format::Block b;
        b.name = name;
        b.hostOs = 2;
        b.flags = 0x10;
        b.fileTime = 1500000000;
        const std::string data = std::string("data of ") + name + "\n";
        b.packedSize = b.unpackedSize = uint32_t(data.size());
        b.fileCrc = arj_format::crc32(data);
        b.accessMode = 0x81A4;
        blocks.push_back(arj_format::blockOf(b) + data);
        bytes += blocks.back();
    }
    bytes += arj_format::endMarker();
    writeFile(dir / "plain.txt", "a newer plain.txt\n");
    writeFile(dir / "new.txt", "new\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool isArjj;
        std::vector<size_t> kept;   // the old blocks that go over
    };
    const Case cases[] = {
        {"plov u", {"u", "names.arj", "new.txt"}, false, {0, 1, 2, 3}},
        {"plov f, replacing plain.txt", {"f", "names.arj", "plain.txt"}, false, {0, 2, 3}},
        {"arjj d", {"d", "names.arj", "gone.txt"}, true, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "names.arj", bytes);
        const RunResult r = c.isArjj ? arjj(dir.path(), c.args) : plov(dir.path(), c.args);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        const std::string now = readFile(dir / "names.arj");
        for (const size_t i : c.kept) EXPECT_NE(now.find(blocks[i]), std::string::npos) << "block " << i;
    }
}

// A replaced entry of a header with room for them (arj's) gets the new file's access time and
// its creation (status change) time in its first header, in the header's Unix form, as arj f
// gives them; the other extra bytes stay.
TEST(ArchiveWild, AReplacedEntryTakesTheNewFilesAccessAndCreationTimes) {
    if (!havePeer("arj")) GTEST_SKIP() << "needs arj";
    for (const char* command : {"f", "u"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        writeFile(dir / "f.txt", "the first version\n");
        ASSERT_EQ(arj(dir.path(), {"a", "t.arj", "f.txt"}).exitCode, 0);
        const Block old = findArchive(readFile(dir / "t.arj")).layout.entries.at(0);
        ASSERT_GE(old.firstHeaderSize, 46u) << "arj wrote no access and creation times";
        writeFile(dir / "f.txt", "the second, longer version of the file\n");
        const struct timespec times[2] = {{1600000000, 0}, {1900000000, 0}};   // accessed 2020-09-13
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f.txt").c_str(), times, 0), 0);
        struct stat st;
        ASSERT_EQ(stat((dir / "f.txt").c_str(), &st), 0);
        const RunResult r = plov(dir.path(), {command, "t.arj", "f.txt"});
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        ASSERT_NE(r.out.find("Updating  f.txt"), std::string::npos) << r.out;
        const Block now = findArchive(readFile(dir / "t.arj")).layout.entries.at(0);
        ASSERT_EQ(now.firstHeaderSize, old.firstHeaderSize);
        EXPECT_EQ(now.hostOs, 2u);
        EXPECT_EQ(get32(now.extraData, 4), 1600000000u) << "access time";
        EXPECT_EQ(get32(now.extraData, 8), uint32_t(st.st_ctime)) << "creation time";
        EXPECT_EQ(now.extraData.substr(0, 4), old.extraData.substr(0, 4));
        EXPECT_EQ(now.extraData.substr(12), old.extraData.substr(12));
        const RunResult v = arj(dir.path(), {"v", "t.arj"});
        EXPECT_NE(v.out.find("DTA   20-09-13"), std::string::npos) << v.out;
    }
}

// arjj d of every entry: the archive is deleted, as arj d does, and the run says so; kept as
// ".BAK" with -k (and no temporary archive stays with -jk: nothing failed). An archive that shares its file with other bytes keeps them: the emptied
// archive is written instead.
TEST(ArchiveWild, ArjjDeleteOfEveryEntryDeletesTheArchive) {
    TempDir dir;
    writeFile(dir / "one.txt", "one\n");
    writeFile(dir / "two.txt", "two\n");
    ASSERT_EQ(plov(dir.path(), {"a", "x.arj", "one.txt", "two.txt"}).exitCode, 0);
    const std::string archive = readFile(dir / "x.arj");
    RunResult r = arjj(dir.path(), {"d", "x.arj", "*.*"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("x.arj: no entries left, archive deleted\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(dir / "x.arj"));
    EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});

    writeFile(dir / "x.arj", archive);
    r = arjj(dir.path(), {"d", "-k", "-jk", "x.arj", "one.txt", "two.txt"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_FALSE(fileExists(dir / "x.arj"));
    EXPECT_TRUE(readFile(dir / "x.BAK") == archive);
    EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{}) << "-jk keeps only what a failure leaves";

    const std::string front = "not an archive, in front of it";
    const std::string behind = "behind it";
    writeFile(dir / "x.arj", front + archive + behind);
    r = arjj(dir.path(), {"d", "x.arj", "*.*"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    const std::string now = readFile(dir / "x.arj");
    const Found found = findArchive(now);
    EXPECT_EQ(now.substr(0, found.start), front);
    EXPECT_EQ(found.trailing, behind);
    EXPECT_TRUE(found.layout.entries.empty());
}

// A read-only archive (mode 444) is refused before anything is written, naming -ha, with no
// temporary archive, every time; -ha updates it. arjj d refuses it too.
TEST(ArchiveWild, AReadOnlyArchiveIsRefusedBeforeAnyWork) {
    TempDir dir;
    writeFile(dir / "one.txt", "one\n");
    writeFile(dir / "new.txt", "new\n");
    ASSERT_EQ(plov(dir.path(), {"a", "x.arj", "one.txt"}).exitCode, 0);
    ASSERT_EQ(chmod((dir / "x.arj").c_str(), 0444), 0);
    const std::string before = readFile(dir / "x.arj");
    for (int i = 0; i < 2; ++i) {
        for (const char* command : {"a", "u", "f", "m"}) {
            SCOPED_TRACE(command);
            const RunResult r = plov(dir.path(), {command, "x.arj", "new.txt"});
            EXPECT_EQ(r.exitCode, 5) << describe(r);
            EXPECT_NE(r.out.find("x.arj is read-only"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("-ha"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Adding"), std::string::npos) << r.out;
            EXPECT_TRUE(readFile(dir / "x.arj") == before);
            EXPECT_TRUE(fileExists(dir / "new.txt"));
            EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
        }
        const RunResult d = arjj(dir.path(), {"d", "x.arj", "one.txt"});
        EXPECT_EQ(d.exitCode, 5) << describe(d);
        EXPECT_NE(d.out.find("x.arj is read-only"), std::string::npos) << d.out;
        EXPECT_TRUE(readFile(dir / "x.arj") == before);
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    }
    const RunResult r = plov(dir.path(), {"a", "-ha", "x.arj", "new.txt"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(findEntry(readArchive(dir / "x.arj"), "new.txt"), nullptr);
    EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
}

// As an ordinary user: a directory of mode 555 gets no temporary archive, and the message
// names the file it could not create and the system's reason.
TEST(ArchiveWild, AReadOnlyDirectoryIsNamedWithTheReason) {
    if (geteuid() != 0 || testing_support::findOnPath("setpriv").empty())
        GTEST_SKIP() << "needs root and setpriv to run plov as another user";
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    testing_support::makeDirectories(dir / "shut");
    writeFile(dir / "a.txt", "a\n");
    chmod((dir / "shut").c_str(), 0555);
    const RunResult r = runIn(dir.path(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                           testing_support::plovPath(), "a", "shut/x.arj", "a.txt"});
    EXPECT_EQ(r.exitCode, 2) << describe(r);
    EXPECT_NE(r.out.find("Can't open shut/ARJTEMP.$00: Permission denied"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("%02d"), std::string::npos) << r.out;
    EXPECT_EQ(listTree(dir / "shut"), std::vector<std::string>{});
}

// Failures injected into the system calls of a run (strace): the check of the temporary archive
// just created fails (it is removed again); the mode copied from the old archive or the sync of
// the directory after the rename fails (the new archive is in place, the run names the archive
// and ends in exit 1).
TEST(ArchiveWild, InjectedFailuresAreNamedAndLeaveNothingBehind) {
    if (testing_support::findOnPath("strace").empty()) GTEST_SKIP() << "needs strace";
    TempDir dir;
    writeFile(dir / "one.txt", "one\n");
    writeFile(dir / "new.txt", "new\n");
    const auto traced = [&](const std::string& archive, const std::vector<std::string>& strace,
                            const std::vector<std::string>& args) {
        std::vector<std::string> argv{"strace", "-f", "-qq"};
        argv.insert(argv.end(), strace.begin(), strace.end());
        argv.push_back(testing_support::plovPath());
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(archive);
        argv.push_back("new.txt");
        RunOptions options;
        options.setEnv["PLOV_THREADS"] = "1";
        return runIn(dir.path(), argv, options);
    };
    const RunResult probe = traced("probe.arj", {"-o", "/dev/null", "-e", "trace=none"}, {"a"});
    if (probe.exitCode != 0) GTEST_SKIP() << "strace cannot trace here: " << describe(probe);

    // The status call right behind the exclusive creation of ARJTEMP.$00.
    const RunResult counted = traced("count.arj", {"-o", dir / "trace", "-e", "trace=openat,newfstatat,fstat"}, {"a"});
    ASSERT_EQ(counted.exitCode, 0) << describe(counted);
    int statCalls = 0, target = 0;
    bool created = false;
    for (size_t at = 0, next; target == 0 && at < readFile(dir / "trace").size(); at = next + 1) {
        const std::string trace = readFile(dir / "trace");
        next = trace.find('\n', at);
        if (next == std::string::npos) break;
        const std::string line = trace.substr(at, next - at);
        if (line.find("ARJTEMP.$00") != std::string::npos && line.find("O_EXCL") != std::string::npos) created = true;
        if (line.find("fstat") != std::string::npos) {
            ++statCalls;
            if (created) target = statCalls;
        }
    }
    ASSERT_GT(target, 0) << readFile(dir / "trace");
    const std::string when = std::to_string(target);
    const RunResult r = traced("x.arj", {"-o", "/dev/null", "-e", "trace=newfstatat,fstat", "-e",
                                         "inject=newfstatat,fstat:error=EIO:when=" + when},
                               {"a"});
    EXPECT_EQ(r.exitCode, 2) << describe(r);
    EXPECT_NE(r.out.find("Can't open ARJTEMP.$00: Input/output error"), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(dir / "x.arj"));
    EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});

    struct Case {
        const char* what;
        std::vector<std::string> strace;
        const char* message;
    };
    const Case cases[] = {
        {"fchmod", {"-e", "trace=fchmod", "-e", "inject=fchmod:error=EIO"},
         "Can't give x.arj the access rights of the old archive: Input/output error"},
        {"directory sync", {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2"},
         "Can't sync the directory of x.arj: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::removeTree(dir / "x.arj");
        ASSERT_EQ(plov(dir.path(), {"a", "x.arj", "one.txt"}).exitCode, 0);
        std::vector<std::string> strace{"-o", "/dev/null"};
        strace.insert(strace.end(), c.strace.begin(), c.strace.end());
        const RunResult failed = traced("x.arj", strace, {"u"});
        EXPECT_EQ(failed.exitCode, 1) << describe(failed);
        EXPECT_NE(failed.out.find(c.message), std::string::npos) << failed.out;
        const Layout now = readArchive(dir / "x.arj");
        EXPECT_EQ(now.error, "");
        EXPECT_NE(findEntry(now, "new.txt"), nullptr) << "the new archive is not in place";
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    }
}

}  // namespace
