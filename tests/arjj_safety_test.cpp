// tests/arjj_safety_test.cpp - arjj x and e on crafted archives: nothing is written outside the
// destination, no link there is followed, nothing existing is lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
namespace ab = arj_format;

namespace {

// A temporary directory holding the archive a.arj and the destination dest/.
struct Scene {
    TempDir dir;
    // dest/ is created before any run so that a test can first plant links or older files in it.
    Scene(const std::vector<ab::Entry>& entries) {
        writeFile(dir / "a.arj", ab::archive(entries));
        makeDirectories(dir / "dest");
    }
    // Runs in the scene's own directory, which lets the tests name a.arj and dest/ by relative
    // paths.
    RunResult arjj(std::vector<std::string> args) {
        args.insert(args.begin(), arjjPath());
        RunOptions options;
        options.cwd = dir.path();
        return run(args, options);
    }
    // Lists the parent of dest/ too, so an entry that climbed out with ../x would show up as x
    // beside a.arj.
    std::vector<std::string> tree() { return listTree(dir.path()); }
};

TEST(ArjjSafety, StoredNamesStayBelowTheDestination) {
    struct Case {
        const char* stored;
        const char* extractedAs;   // below dest/; null: refused
    };
    const Case cases[] = {
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"/etc/x", "etc/x"},
        {"//x", "x"},
        {"C:\\x", "x"},
        {"C:x", "x"},
        {"\\\\host\\share\\x", "host/share/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Scene s({ab::file(c.stored, "payload")});
        const RunResult r = s.arjj({"x", "a.arj", "dest/"});
        std::vector<std::string> expected = {"a.arj", "dest/"};
        if (c.extractedAs) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(readFile(s.dir / "dest/" + c.extractedAs), "payload");
            std::string path = c.extractedAs;
            // Adds the directories the extraction has to create: host/share/x yields dest/host/
            // and dest/host/share/, and the file follows after the loop.
            for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
                expected.push_back("dest/" + path.substr(0, slash + 1));
            expected.push_back(std::string("dest/") + c.extractedAs);
            // listTree returns sorted names, so the expected ones must be sorted for the
            // comparison.
            std::sort(expected.begin(), expected.end());
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.out.find("\"..\""), std::string::npos) << r.out;
        }
        EXPECT_EQ(s.tree(), expected);
        // The scene's listing cannot show a write to an absolute path, so that place is looked at
        // directly.
        EXPECT_FALSE(fileExists("/etc/x"));
    }
}

// Names Windows takes for something else (a device, a stream of another file, a name cut at a
// trailing dot or space): the Windows build refuses each before any data is written, as it
// refuses a "..", and extracts the rest; on POSIX they are ordinary names.
TEST(ArjjSafety, NamesWindowsTakesForSomethingElse) {
    const char* const foreign[] = {"NUL", "CON.txt", "dir/aux.tar.gz", "com1", "LPT9.log", "trail.",
                                   "space ", "ads.txt:stream", "what?"};
    std::vector<ab::Entry> entries;
    for (const char* name : foreign) entries.push_back(ab::file(name, std::string("data of ") + name));
    entries.push_back(ab::file("fine.txt", "fine"));
    const bool windows = programsRunThroughLauncher();
    for (const char* command : {"x", "e"}) {
        SCOPED_TRACE(command);
        Scene s(entries);
        const RunResult r = s.arjj({command, "a.arj", "dest/"});
        EXPECT_EQ(readFile(s.dir / "dest/fine.txt"), "fine");
        if (!windows) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(readFile(s.dir / "dest/ads.txt:stream"), "data of ads.txt:stream");
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.out;
        for (const char* name : foreign) {
            SCOPED_TRACE(name);
            EXPECT_NE(r.out.find(std::string(name) + ": Windows would take this name for something else"),
                      std::string::npos)
                << r.out;
        }
        // Nothing but the good file: no temporary file, no stream, no directory of a refused name.
        EXPECT_EQ(listTree(s.dir / "dest"), std::vector<std::string>{"fine.txt"});
    }
}

TEST(ArjjSafety, PlantedLinksAreNeverFollowed) {
    TempDir outside;
    writeFile(outside / "target", "precious");
    Scene s({ab::file("link/x", "through the link"), ab::file("filelink", "replaces the link")});
    // Two different traps: this link is a directory on the way to link/x, the next one stands
    // exactly where filelink is to be written.
    ASSERT_EQ(symlink(outside.path().c_str(), (s.dir / "dest/link").c_str()), 0);
    ASSERT_EQ(symlink((outside / "target").c_str(), (s.dir / "dest/filelink").c_str()), 0);

    RunResult r = s.arjj({"x", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 1) << r.out;   // the link in the path, and the existing name
    EXPECT_EQ(listTree(outside.path()), std::vector<std::string>{"target"});

    r = s.arjj({"x", "-y", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 1) << r.out;   // the link in the path still refuses link/x
    EXPECT_EQ(readFile(outside / "target"), "precious");
    EXPECT_EQ(listTree(outside.path()), std::vector<std::string>{"target"});
    struct stat st;
    // lstat looks at the name itself; stat would follow a surviving link and report its regular
    // target.
    ASSERT_EQ(lstat((s.dir / "dest/filelink").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));    // -y replaced the link itself, not its target
    EXPECT_EQ(readFile(s.dir / "dest/filelink"), "replaces the link");
}

TEST(ArjjSafety, DirectoryEntryThenFileUnderIt) {
    ab::Entry dir;
    dir.name = "d/sub";
    dir.fileType = 3;
    dir.accessMode = 0x10;
    // The order is the point: the file must accept the directory just made by the entry before it.
    // No -y is given, so a complaint about an existing name would change the exit code.
    Scene s({dir, ab::file("d/sub/f", "in the directory")});
    const RunResult r = s.arjj({"x", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/d/sub/f"), "in the directory");
}

TEST(ArjjSafety, NamesDifferingOnlyInCaseAreTwoFiles) {
    Scene s({ab::file("Name.txt", "upper"), ab::file("name.TXT", "lower")});
    const RunResult r = s.arjj({"x", "a.arj", "dest/"});
    // Treating the names as equal would refuse the second as existing and give 1. The test needs a
    // file system that tells case apart.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/Name.txt"), "upper");
    EXPECT_EQ(readFile(s.dir / "dest/name.TXT"), "lower");
}

TEST(ArjjSafety, LongNames) {
    std::string deep;
    while (deep.size() < 1900) deep += std::string(99, 'd') + "/";
    deep += "file";
    Scene s({ab::file(deep, "deep"), ab::file(std::string(2000, 'n'), "too long for a component")});
    const RunResult r = s.arjj({"x", "a.arj", "dest/"});
    // The 2000-byte component cannot be created: refused by name before anything is written.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(std::string(2000, 'n') + ": a part of the name is longer than 255 bytes, not extracted"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/" + deep), "deep");
    EXPECT_EQ(listTree(s.dir / "dest").size(), 20u);   // the 19 directories and the file
}

TEST(ArjjSafety, ExistingFilesNeedYes) {
    Scene s({ab::file("f", "new")});
    writeFile(s.dir / "dest/f", "old");
    RunResult r = s.arjj({"x", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("exists"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/f"), "old");
    // Uses e where the refusal used x, so -y is seen to work for both commands across these tests.
    r = s.arjj({"e", "-y", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/f"), "new");
}

TEST(ArjjSafety, BadEntryNeverReplacesAGoodFile) {
    ab::Entry bad = ab::file("f", "corrupted");
    // A checksum of other text makes the entry fail its check only after its data has been
    // unpacked.
    bad.crc = ab::crc32("the original");
    Scene s({bad, ab::file("g", "fine")});
    writeFile(s.dir / "dest/f", "good");
    // With -y the old file may be replaced, so nothing but the failed checksum keeps it. The entry
    // after the bad one is still extracted.
    const RunResult r = s.arjj({"x", "-y", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("CRC error"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/f"), "good");
    EXPECT_EQ(readFile(s.dir / "dest/g"), "fine");
    EXPECT_EQ(s.tree(), (std::vector<std::string>{"a.arj", "dest/", "dest/f", "dest/g"}));   // no temporary left
}

TEST(ArjjSafety, ModesAreSane) {
    struct Case {
        int host;
        unsigned accessMode;
        mode_t expected;   // with umask 022
        mode_t asRoot;     // root: a Unix host's mode exactly, but for set-id bits
    };
    const Case cases[] = {
        {0, 0x20, 0644, 0644},        // DOS archive bit
        {0, 0x21, 0444, 0444},        // DOS read-only
        {2, 0100644, 0644, 0644},
        {2, 0104755, 0755, 0755},     // set-uid dropped
        {2, 0102775, 0755, 0775},     // set-gid dropped, umask applied
        {2, 0100000, 0400, 0000},     // no write bit is read-only, still owner-readable
        {2, 0100444, 0444, 0444},     // read-only stays read-only
        {2, 0120777, 0755, 0777},     // a "link" from the archive is a plain file
    };
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accessMode);
        ab::Entry e = ab::file("f", "x");
        e.host = c.host;
        e.accessMode = c.accessMode;
        e.fileTime = c.host == 2 ? 1700000000 : e.fileTime;
        Scene s({e});
        RunOptions options;
        options.cwd = s.dir.path();
        const RunResult r = run({"/bin/sh", "-c", "umask 022 && exec \"$0\" x a.arj dest/", arjjPath()}, options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        struct stat st;
        ASSERT_EQ(lstat((s.dir / "dest/f").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, root ? c.asRoot : c.expected);
        if (c.host == 2) {
            EXPECT_EQ(st.st_mtime, 1700000000);
        }
    }
}

// The hidden temporary files of arjj in dir.
std::vector<std::string> temporariesIn(const std::string& dir) {
    std::vector<std::string> found;
    // The match must start at position 0. Listed names carry their directory in front, so only
    // files directly in dir are found.
    for (const std::string& name : listTree(dir))
        if (name.rfind(".arjj", 0) == 0) found.push_back(name);
    return found;
}

// Held in mid-extraction: stopped while its temporary file exists (a large entry gives it the
// time; a run that finished first is tried again), sent the signal, continued. The signal
// is delivered as it goes on, before anything else happens; the run ends with plov's message.
TEST(ArjjSafety, EndingSignalsInMidExtractionLeaveNoPartialFile) {
    Scene s({ab::file("big.bin", testing_support::randomBytes(48 << 20, 14))});
    for (const int sig : {SIGHUP, SIGQUIT, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        bool held = false;
        for (int attempt = 0; attempt < 10 && !held; ++attempt) {
            testing_support::removeTree(s.dir / "dest");
            makeDirectories(s.dir / "dest");
            std::string program = arjjPath();
            std::vector<std::string> args{program, "x", "-y", "a.arj", "dest/"};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            const std::string said = s.dir / "said.txt";
            posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_addchdir_np(&actions, s.dir.path().c_str());
            char* envp[] = {nullptr};
            pid_t pid;
            ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp), 0);
            posix_spawn_file_actions_destroy(&actions);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int status = 0;
            while (temporariesIn(s.dir / "dest").empty() && waitpid(pid, &status, WNOHANG) == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
            }
            kill(pid, SIGSTOP);
            if (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
                held = temporariesIn(s.dir / "dest").size() == 1;
                if (held) kill(pid, sig);
                kill(pid, SIGCONT);
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            if (!held) continue;
            ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
            EXPECT_EQ(WEXITSTATUS(status), 2);
            EXPECT_EQ(listTree(s.dir / "dest"), std::vector<std::string>{}) << "a partial file was left";
            // What plov says when it is ended so: a break, or a termination request.
            const std::string out = readFile(said);
            const std::string expected = sig == SIGINT ? "\nBreak signaled!\n" : "\nTerminate requested!\n";
            EXPECT_EQ(out.substr(out.size() < expected.size() ? 0 : out.size() - expected.size()), expected) << out;
        }
        EXPECT_TRUE(held) << "the extraction was never met with its temporary file";
    }
}

}  // namespace
