// tests/input_faults_test.cpp - files that fail under plov: unreadable, gone, swapped for a FIFO
// or a device, failing in the middle of their data, growing while they are read. Each is named
// with the reason and left out, the rest is archived, the run ends with exit 1, and the archive
// holds nothing of the file that failed (a replaced entry keeps its old copy). The faults come
// from tests/support/input_faults.c, preloaded, at the moment plov opens or reads the file.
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
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr size_t BIG = 17u << 20;   // larger than what a read ahead holds

// plov with the fault `fault` on the file named `file`, on `threads` threads.
RunResult plovWithFault(const std::string& cwd, const std::vector<std::string>& args, unsigned threads,
                        const std::string& file, const std::string& fault) {
    RunOptions options;
    options.setEnv["PLOV_THREADS"] = std::to_string(threads);
    options.setEnv["LD_PRELOAD"] = INPUT_FAULTS_LIB;
    options.setEnv["PLOV_FAULT_FILE"] = file;
    options.setEnv["PLOV_FAULT"] = fault;
    options.timeoutSeconds = 30;   // a FIFO or a device read would never end
    return plov(cwd, args, options);
}

// The archive tests clean with arjj, when there is one.
void expectTestsClean(const std::string& archive) {
    if (testing_support::arjjPath().empty()) return;
    const RunResult t = testing_support::run({testing_support::arjjPath(), "t", archive});
    EXPECT_EQ(t.exitCode, 0) << describe(t);
}

// An entry's data as arjj gives it back (p prints it), or "(missing)".
std::string extracted(const std::string& archive, const std::string& name) {
    const RunResult r = testing_support::run({testing_support::arjjPath(), "p", archive, name});
    return r.exitCode == 0 ? r.out : "(missing)";
}

struct FaultCase {
    const char* what;
    const char* file;        // under src/
    const char* fault;
    const char* message;     // after the file's name
    std::vector<std::string> switches;
};

const FaultCase FAULTS[] = {
    {"a read error in the middle", "c.bin", "eio:70000", ": Input/output error", {}},
    {"a read error at the start", "c.bin", "eio:0", ": Input/output error", {}},
    {"a read error in a stored file", "c.bin", "eio:70000", ": Input/output error", {"-m0"}},
    {"a read error in a file too large to read ahead", "big.bin", "eio:5000000", ": Input/output error", {}},
    {"gone since the listing", "c.bin", "gone", ": No such file or directory", {}},
    {"a FIFO put in its place", "c.bin", "fifo", ": not a regular file", {}},
    {"a link to /dev/zero put in its place", "c.bin", "zero", ": not a regular file", {}},
    {"a link to /dev/zero put in place of a large file", "big.bin", "zero", ": not a regular file", {}},
    // Small files, which the threads read in batches.
    {"a read error in a small file", "a.txt", "eio:9000", ": Input/output error", {}},
    {"a read error at the start of a small file", "d.txt", "eio:0", ": Input/output error", {"-mp1"}},
    {"a small file gone since the listing", "a.txt", "gone", ": No such file or directory", {}},
    {"a FIFO put in place of a small file", "d.txt", "fifo", ": not a regular file", {}},
};

void makeSource(const TempDir& dir) {
    writeFile(dir / "src/a.txt", sampleText(20000, 1));
    writeFile(dir / "src/c.bin", randomBytes(150000, 2) + sampleText(150000, 3));
    writeFile(dir / "src/d.txt", sampleText(40000, 4));
    writeFile(dir / "src/big.bin", std::string(BIG, 'b'));
}

TEST(InputFaults, AFileThatFailsIsNamedAndLeftOut) {
    for (const FaultCase& c : FAULTS) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            TempDir dir;
            makeSource(dir);
            std::vector<std::string> args{"a", "-r", "arch.arj"};
            args.insert(args.end(), c.switches.begin(), c.switches.end());
            args.push_back("src/");
            const RunResult r = plovWithFault(dir.path(), args, threads, c.file, c.fault);
            EXPECT_EQ(r.exitCode, 1) << describe(r);
            const std::string opening = std::string(c.message) == ": Input/output error" ? "read" : "open";
            EXPECT_NE(r.out.find("Can't " + opening + " src/" + c.file + c.message), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
            const Layout now = readArchive(dir / "arch.arj");
            EXPECT_EQ(now.error, "");
            std::vector<std::string> expected{"src/a.txt", "src/big.bin", "src/c.bin", "src/d.txt"};
            std::erase(expected, std::string("src/") + c.file);
            std::vector<std::string> names = entryNames(now);
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, expected);
            expectTestsClean(dir / "arch.arj");
            EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
        }
    }
}

// A file that fails in place of an old entry: the old entry stays, byte for byte, and a move
// deletes the files that went in and keeps the one that did not.
TEST(InputFaults, AReplacedEntryThatFailsKeepsItsOldCopy) {
    if (testing_support::arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    for (const char* command : {"a", "u", "f", "m"}) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(command) + ", threads " + std::to_string(threads));
            TempDir dir;
            const std::string oldC = sampleText(90000, 7);
            writeFile(dir / "src/a.txt", "old a\n");
            writeFile(dir / "src/c.bin", oldC);
            ASSERT_EQ(plov(dir.path(), {"a", "arch", "src/a.txt", "src/c.bin"}).exitCode, 0);
            const std::string newC = randomBytes(100000, 8) + sampleText(100000, 9);
            writeFile(dir / "src/a.txt", "new a\n");
            writeFile(dir / "src/c.bin", newC);
            writeFile(dir / "src/n.txt", "a new file\n");
            for (const char* name : {"src/a.txt", "src/c.bin", "src/n.txt"})
                setModified(dir / name, modifiedOf(dir / "arch.arj") + 100);
            const RunResult r = plovWithFault(dir.path(), {command, "arch", "src/a.txt", "src/c.bin", "src/n.txt"},
                                              threads, "c.bin", "eio:120000");
            EXPECT_EQ(r.exitCode, 1) << describe(r);
            EXPECT_NE(r.out.find("Can't read src/c.bin: Input/output error"), std::string::npos) << r.out;
            expectTestsClean(dir / "arch.arj");
            EXPECT_TRUE(extracted(dir / "arch.arj", "src/c.bin") == oldC) << "the old entry was not kept";
            EXPECT_EQ(extracted(dir / "arch.arj", "src/a.txt"), "new a\n");
            const bool adds = std::string(command) != "f";
            EXPECT_EQ(extracted(dir / "arch.arj", "src/n.txt"), adds ? "a new file\n" : "(missing)");
            const bool moved = std::string(command) == "m";
            EXPECT_EQ(fileExists(dir / "src/a.txt"), !moved);
            EXPECT_TRUE(fileExists(dir / "src/c.bin")) << "a file left out was deleted";
            EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
        }
    }
}

// A file that delivers more than it held when it was opened (as a file growing as fast as it
// is read): the entry holds what the file held then, read in bounded time and memory, and the
// run says that the file changed.
TEST(InputFaults, AFileGrowingWhileReadIsArchivedAsItWasOpened) {
    for (const auto& [threads, size] : {std::pair{1u, 1u << 20}, std::pair{4u, 1u << 20}, std::pair{4u, 3000u}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(size) + " bytes");
        TempDir dir;
        const std::string text = sampleText(size, 5);
        writeFile(dir / "grows.txt", text);
        writeFile(dir / "after.txt", "after\n");
        const RunResult r =
            plovWithFault(dir.path(), {"a", "arch", "grows.txt", "after.txt"}, threads, "grows.txt", "endless");
        EXPECT_EQ(r.exitCode, 1) << describe(r);
        EXPECT_NE(r.out.find("grows.txt changed during the run: archived as read"), std::string::npos) << r.out;
        const Layout now = readArchive(dir / "arch.arj");
        EXPECT_EQ(now.error, "");
        EXPECT_NE(findEntry(now, "after.txt"), nullptr);
        expectTestsClean(dir / "arch.arj");
        if (!testing_support::arjjPath().empty()) {
            EXPECT_TRUE(extracted(dir / "arch.arj", "grows.txt") == text);
        }
    }
}

}  // namespace

namespace {

// plov run as the ordinary user "nobody" (the tests run as root, for whom every file reads).
bool canRunAsNobody() { return geteuid() == 0 && !testing_support::findOnPath("setpriv").empty(); }

RunResult asNobody(const std::string& cwd, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return runIn(cwd, argv);
}

// Every path under root to nobody, mode as it is.
void giveAway(const std::string& root) {
    ASSERT_EQ(lchown(root.c_str(), 65534, 65534), 0) << root;
    for (const std::string& name : testing_support::listTree(root)) {
        const std::string path = root + "/" + (name.back() == '/' ? name.substr(0, name.size() - 1) : name);
        ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path;
    }
}

unsigned modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

// A home directory as an ordinary user has it, archived whole by that user with -r, then
// extracted and compared: every kind of entry goes in or is named, and the run ends with
// exit 1 for the two things it could not read.
TEST(HomeTree, EveryEntryIsArchivedOrNamed) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to run plov as an ordinary user";
    if (testing_support::arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const std::string home = dir / "home";
    writeFile(home + "/.bashrc", "alias ll='ls -l'\n");
    writeFile(home + "/.config/app/settings.ini", "[app]\nx=1\n");
    writeFile(home + "/.git/HEAD", "ref: refs/heads/main\n");
    writeFile(home + "/.git/objects/ab/cdef0123", randomBytes(3000, 1));
    writeFile(home + "/docs/report.txt", sampleText(30000, 2));
    writeFile(home + "/bin/script.sh", "#!/bin/sh\necho hi\n");
    writeFile(home + "/private/diary.txt", "dear diary\n");
    writeFile(home + "/\xc3\xbcnic\xc3\xb6" "de.txt", "utf-8 name\n");   // üniciöde.txt
    writeFile(home + "/caf\xe9.txt", "latin-1 name\n");
    writeFile(home + "/secret.txt", "mode 000\n");
    writeFile(home + "/locked/inside.txt", "behind a mode 000 directory\n");
    ASSERT_EQ(symlink("docs/report.txt", (home + "/report-link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (home + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("docs", (home + "/docs-link").c_str()), 0);
    ASSERT_EQ(mkfifo((home + "/pipe").c_str(), 0644), 0);
    giveAway(home);
    chmod((home + "/docs/report.txt").c_str(), 0600);
    chmod((home + "/bin/script.sh").c_str(), 0755);
    chmod((home + "/private").c_str(), 0700);
    chmod((home + "/secret.txt").c_str(), 0);
    chmod((home + "/locked").c_str(), 0);

    const RunResult r = asNobody(dir.path(), testing_support::plovPath(), {"a", "-r", "home.arj", "home/"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    for (const char* said : {"Can't open home/secret.txt: Permission denied",
                             "Can't read directory home/locked: Permission denied",
                             "home/pipe: not a regular file, not archived",
                             "home/dangling: dangling symbolic link, not archived",
                             "home/docs-link: symbolic link to a directory, not followed",
                             "Found     2 error(s)!"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;

    TempDir out;
    const RunResult x = runIn(out.path(), {testing_support::arjjPath(), "x", "-y", dir / "home.arj"});
    ASSERT_EQ(x.exitCode, 0) << describe(x);
    const std::vector<std::string> expected{
        ".bashrc", ".config/", ".config/app/", ".config/app/settings.ini", ".git/", ".git/HEAD",
        ".git/objects/", ".git/objects/ab/", ".git/objects/ab/cdef0123", "bin/", "bin/script.sh",
        "caf\xe9.txt", "docs/", "docs/report.txt", "private/", "private/diary.txt", "report-link",
        "\xc3\xbcnic\xc3\xb6" "de.txt"};
    EXPECT_EQ(testing_support::listTree(out / "home"), expected);
    for (const std::string& name : expected) {
        if (name.back() == '/') continue;
        const std::string original = name == "report-link" ? "docs/report.txt" : name;
        EXPECT_TRUE(readFile(out / "home/" + name) == readFile(home + "/" + original)) << name;
    }
    EXPECT_EQ(modeOf(out / "home/docs/report.txt"), 0600u);
    EXPECT_EQ(modeOf(out / "home/bin/script.sh"), 0755u);

    // Named as they stand: the unreadable file, and a file whose look-up the system refuses.
    const RunResult named = asNobody(dir.path(), testing_support::plovPath(),
                                     {"a", "named.arj", "home/secret.txt", "home/locked/inside.txt", "home/.bashrc"});
    EXPECT_EQ(named.exitCode, 1) << describe(named);
    EXPECT_NE(named.out.find("Can't open home/secret.txt: Permission denied"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("Can't open home/locked/inside.txt: Permission denied"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("Found     2 error(s)!"), std::string::npos) << named.out;
    EXPECT_EQ(entryNames(readArchive(dir / "named.arj")), std::vector<std::string>{"home/.bashrc"});
    chmod((home + "/locked").c_str(), 0755);   // for the clean-up
}

}  // namespace
