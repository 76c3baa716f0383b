// tests/unix_modes_test.cpp - Unix access modes and times in plov's archives: the headers say
// host 2 with the mode in the encoding UNIX-host archives use and the exact Unix time, and
// arj x and arjj x give back every mode and time, in any time zone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using arj_format::Block;
using arj_format::Layout;
using testing_support::makeDirectories;
using testing_support::TempDir;
using testing_support::writeFile;

struct ModeCase {
    const char* name;
    mode_t mode;
    bool directory;
    int64_t time;   // odd seconds: a DOS date-time could not keep them
    bool forArj = true;   // arj x spins without end on an entry whose name begins with '.'
};

const ModeCase CASES[] = {
    {"script.sh", 0755, false, 1600000001},
    {"private.key", 0600, false, 1600000003},
    {"plain.txt", 0644, false, 1600000005},
    {"locked.txt", 0444, false, 1600000007},
    {"setuid", 04755, false, 1600000009},
    {".profile", 0640, false, 1600000011, false},
    {"tools", 0750, true, 1600000013},
    {"tools/run", 0700, false, 1600000015},
};

// What an extractor should leave: arj restores the mode as stored, set-id included; arjj
// never sets a set-id bit.
mode_t expectedMode(const ModeCase& c, bool arjj) { return arjj ? c.mode & 0777 : c.mode; }

class UnixModes : public testing::Test {
protected:
    void SetUp() override {
        savedUmask = umask(022);
        for (const ModeCase& c : CASES) {
            const std::string path = dir / ("in/" + std::string(c.name));
            if (c.directory) makeDirectories(path);
            else writeFile(path, std::string("content of ") + c.name + "\n");
        }
        // Modes and times last, deepest first, so that nothing written later changes them.
        for (auto c = std::rbegin(CASES); c != std::rend(CASES); ++c) {
            const std::string path = dir / ("in/" + std::string(c->name));
            ASSERT_EQ(chmod(path.c_str(), c->mode), 0) << c->name;
            setModified(path, c->time);
        }
    }
    void TearDown() override {
        for (const ModeCase& c : CASES) chmod((dir / ("in/" + std::string(c.name))).c_str(), 0700);
        umask(savedUmask);
    }

    // plov a -a1 -r: every file and directory under in/, in the time zone given.
    std::string archiveAll(const std::string& zone) {
        const std::string archive = dir / "modes.arj";
        testing_support::removeTree(archive);
        RunOptions options;
        options.setEnv["TZ"] = zone;
        const RunResult r = plov(dir / "in", {"a", "-a1", "-r", archive}, options);
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        return archive;
    }

    TempDir dir;
    mode_t savedUmask = 022;
};

TEST_F(UnixModes, HeadersHoldHost2TheEncodedModeAndTheUnixTime) {
    const Layout layout = readArchive(archiveAll("UTC0"));
    ASSERT_EQ(layout.error, "");
    EXPECT_EQ(layout.main.hostOs, 2u);
    EXPECT_LE(std::abs(int64_t(layout.main.fileTime) - int64_t(time(nullptr))), 60);   // Unix
    EXPECT_EQ(layout.main.fileTime, layout.main.packedSize);
    for (const ModeCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const Block* b = arj_format::findEntry(layout, c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->hostOs, 2u);
        EXPECT_EQ(b->accessMode, (c.directory ? 0x2000u : 0x1000u) | c.mode);
        EXPECT_EQ(b->fileTime, uint32_t(c.time));
        EXPECT_EQ(b->fileType, c.directory ? 3u : 0u);
    }
}

TEST_F(UnixModes, ArjAndArjjRestoreModesAndTimesInEveryTimeZone) {
    struct Peer { const char* name; std::vector<std::string> command; bool arjj; };
    std::vector<Peer> peers;
    if (havePeer("arj")) peers.push_back({"arj", {"arj", "x", "-y"}, false});
    if (!testing_support::arjjPath().empty()) peers.push_back({"arjj", {testing_support::arjjPath(), "x", "-y"}, true});
    if (peers.empty()) GTEST_SKIP() << "neither arj nor arjj is here";
    // Archived in one zone, extracted in another: a Unix time is one moment everywhere.
    for (const auto& [packZone, unpackZone] : {std::pair{"UTC0", "NZST-12NZDT"}, std::pair{"EST5EDT", "UTC0"}}) {
        const std::string archive = archiveAll(packZone);
        for (const Peer& peer : peers) {
            SCOPED_TRACE(std::string(peer.name) + " x in " + unpackZone + ", made in " + packZone);
            const std::string out = dir / ("out-" + std::string(peer.name));
            testing_support::removeTree(out);
            makeDirectories(out);
            std::vector<std::string> argv = peer.command;
            argv.insert(argv.begin() + 2, archive);
            if (!peer.arjj) {
                argv.insert(argv.begin() + 3, out + "/");
                for (const ModeCase& c : CASES)
                    if (!c.forArj) argv.push_back("-x" + std::string(c.name));
            }
            RunOptions options;
            options.setEnv["TZ"] = unpackZone;
            options.timeoutSeconds = 30;
            const RunResult r = runIn(out, argv, options);
            EXPECT_EQ(r.exitCode, 0) << describe(r);
            EXPECT_EQ(r.out.find("different OS"), std::string::npos) << r.out;
            for (const ModeCase& c : CASES) {
                if (!peer.arjj && !c.forArj) continue;
                SCOPED_TRACE(c.name);
                struct stat st;
                ASSERT_EQ(lstat((out + "/" + c.name).c_str(), &st), 0);
                EXPECT_EQ(S_ISDIR(st.st_mode), c.directory);
                EXPECT_EQ(st.st_mode & 07777, expectedMode(c, peer.arjj));
                // arj writes a directory's files after its time: only arjj keeps that.
                if (peer.arjj || !c.directory) {
                    EXPECT_EQ(int64_t(st.st_mtime), c.time);
                }
            }
            for (const ModeCase& c : CASES) chmod((out + "/" + c.name).c_str(), 0700);
        }
    }
}

// Root gets the stored modes exactly, as tar and arj give them (set-id bits still off); any
// other user gets them under the umask. Both under umask 022.
TEST(UnixModesByUser, RootExactlyOthersUnderTheUmask) {
    if (testing_support::arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    if (geteuid() != 0 || testing_support::findOnPath("setpriv").empty())
        GTEST_SKIP() << "needs root and setpriv to run arjj as another user too";
    struct Mode {
        const char* name;
        mode_t stored, root, nobody;
    };
    const Mode modes[] = {
        {"group.txt", 0664, 0664, 0644}, {"open.txt", 0666, 0666, 0644}, {"setuid", 04755, 0755, 0755},
        {"private", 0600, 0600, 0600},   {"shared", 0775, 0775, 0755},   {"shared/in.txt", 0660, 0660, 0640},
    };
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    for (const Mode& m : modes) {
        if (m.name == std::string("shared")) makeDirectories(dir / "in/shared");
        else writeFile(dir / ("in/" + std::string(m.name)), "x\n");
    }
    for (auto m = std::rbegin(modes); m != std::rend(modes); ++m)
        ASSERT_EQ(chmod((dir / ("in/" + std::string(m->name))).c_str(), m->stored), 0);
    ASSERT_EQ(plov(dir / "in", {"a", "-a1", "-r", dir / "m.arj"}).exitCode, 0);
    for (const bool root : {true, false}) {
        SCOPED_TRACE(root ? "root" : "nobody");
        const std::string out = dir / (root ? "root" : "nobody");
        makeDirectories(out);
        if (!root) {
            ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
        }
        std::vector<std::string> argv{"/bin/sh", "-c", "umask 022; exec \"$0\" x -y \"$1\"",
                                      testing_support::arjjPath(), dir / "m.arj"};
        if (!root) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        const RunResult r = runIn(out, argv);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        for (const Mode& m : modes) {
            struct stat st;
            ASSERT_EQ(lstat((out + "/" + m.name).c_str(), &st), 0) << m.name;
            EXPECT_EQ(st.st_mode & 07777, root ? m.root : m.nobody) << m.name;
        }
    }
}

}  // namespace
