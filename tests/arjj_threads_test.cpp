// tests/arjj_threads_test.cpp - arjj t, x, e and p on many threads: the same files, the same
// lines on standard output and standard error and the same exit code as on one thread, over
// archives of many entries with damaged, garbled and clashing ones among them; a break in mid-run
// leaves no temporary file of any worker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
namespace ab = arj_format;

namespace {

RunResult arjjIn(const std::string& cwd, const std::vector<std::string>& args, const std::string& threads) {
    std::vector<std::string> argv{arjjPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd;
    options.setEnv["PLOV_THREADS"] = threads;
    return run(argv, options);
}

// Every path below root with its kind, mode, time (of a directory, the archive's only: a
// directory made in passing has the time of the run) and bytes.
std::string treeState(const std::string& root) {
    std::string state;
    const time_t recently = time(nullptr) - 3600;
    for (const std::string& f : listTree(root)) {
        struct stat st;
        if (f == "m.arj" || lstat((root + "/" + f).c_str(), &st) != 0) continue;
        state += f + " " + std::to_string(st.st_mode);
        if (!S_ISDIR(st.st_mode) || st.st_mtime < recently) state += " " + std::to_string(st.st_mtime);
        if (S_ISREG(st.st_mode)) state += " " + std::to_string(ab::crc32(readFile(root + "/" + f)));
        state += "\n";
    }
    return state;
}

// A stored entry garbled with password (each key byte the password's plus the modifier).
ab::Entry garbled(const std::string& name, const std::string& data, const std::string& password, int modifier) {
    ab::Entry e = ab::file(name, data);
    e.flags = 0x11;
    e.passwordModifier = modifier;
    e.packed = data;
    for (size_t i = 0; i < e.packed.size(); ++i) e.packed[i] = char(e.packed[i] ^ char(password[i % password.size()] + modifier));
    return e;
}

// The archiver's compressed entries of a tree of text and noise (garbled with "pw"), with
// crafted entries between them: a CRC error, bad coded data, a header that fails its check, an
// unknown method, a name with "..", garbled stored entries, a name given twice, a file standing
// where a later entry needs a directory, a directory entry behind files in it, names differing
// in case only.
std::string mixedArchive(const std::string& dir) {
    for (int i = 0; i < 240; ++i) {
        const std::string name = "tree/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
        writeFile(dir + "/" + name, i % 5 == 0 ? randomBytes(size_t(i) * 37, unsigned(i)) : sampleText(size_t(i) * 211, unsigned(i)));
    }
    writeFile(dir + "/tree/big.txt", sampleText(1 << 20, 5));
    RunOptions inDir;
    inDir.cwd = dir;
    const RunResult made = run({plovPath(), "a", "-r", "-y", "-gpw", "plov.arj", "tree/*"}, inDir);
    if (made.exitCode != 0) throw std::runtime_error("plov a: " + made.out);
    const ab::Layout layout = ab::readLayout(readFile(dir + "/plov.arj"));
    if (!layout.error.empty()) throw std::runtime_error(layout.error);

    std::vector<ab::Entry> crafted;
    ab::Entry badCrc = ab::file("x/badcrc.txt", sampleText(5000, 7));
    badCrc.crc = 12345;
    crafted.push_back(badCrc);
    ab::Entry badData = ab::file("x/baddata.bin", sampleText(20000, 8));
    badData.method = 1;
    badData.packed = randomBytes(3000, 9);
    crafted.push_back(badData);
    ab::Entry badHeader = ab::file("x/badheader.txt", "lost");
    badHeader.damageHeaderCrc = true;
    crafted.push_back(badHeader);
    ab::Entry unknown = ab::file("x/method9.bin", "nine");
    unknown.method = 9;
    crafted.push_back(unknown);
    crafted.push_back(ab::file("../outside.txt", "never"));
    crafted.push_back(garbled("x/g1.txt", sampleText(9000, 10), "pw", 0x5A));
    crafted.push_back(ab::file("x/twice.txt", "first"));
    crafted.push_back(ab::file("x/twice.txt", "second"));
    crafted.push_back(ab::file("x/thenbad.txt", "good"));
    ab::Entry thenBad = ab::file("x/thenbad.txt", sampleText(3000, 12));
    thenBad.crc = 99;
    crafted.push_back(thenBad);
    crafted.push_back(ab::file("x/sub/file", "makes a directory"));
    crafted.push_back(ab::file("x/sub", "a file where this run made a directory"));
    crafted.push_back(ab::file("x/blocker", "a file"));
    crafted.push_back(ab::file("x/blocker/under.txt", "needs a directory"));
    crafted.push_back(ab::file("x/dirent/in.txt", "inside"));
    ab::Entry dirEntry = ab::file("x/dirent", "");
    dirEntry.fileType = 3;
    crafted.push_back(dirEntry);
    ab::Entry later = ab::file("x/dirlater", "");
    later.fileType = 3;
    crafted.push_back(later);
    crafted.push_back(ab::file("x/dirlater/in.txt", "after its directory"));
    crafted.push_back(ab::file("x/Case.txt", "upper"));
    crafted.push_back(ab::file("x/case.txt", "lower"));
    crafted.push_back(garbled("x/g2.txt", sampleText(4000, 11), "pw", 0x21));

    std::string bytes = layout.main.raw;
    size_t next = 0;
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        bytes += layout.entries[i].raw;
        if (i % 12 == 5 && next < crafted.size()) bytes += ab::blockOf(ab::headerOf(crafted[next])) + ab::storedData(crafted[next]), ++next;
    }
    for (; next < crafted.size(); ++next) bytes += ab::blockOf(ab::headerOf(crafted[next])) + ab::storedData(crafted[next]);
    return bytes + ab::endMarker();
}

// Each command as the user runs them one after the other (extractions into the same places,
// so that what is there already counts): the lines, the exit codes and the trees must be the
// one thread's at every thread count.
TEST(ArjjThreads, EveryCommandSaysAndWritesAsOneThread) {
    TempDir dir;
    writeFile(dir / "m.arj", mixedArchive(dir / "in"));
    const std::vector<std::vector<std::string>> commands = {
        {"t", "m.arj"},
        {"t", "-gpw", "m.arj"},
        {"t", "-gwrong", "m.arj"},
        {"x", "-gpw", "m.arj", "out/"},
        {"x", "-gpw", "m.arj", "out/"},          // everything exists now
        {"x", "-y", "-gpw", "m.arj", "out/"},
        {"x", "-u", "-gpw", "m.arj", "out/", "tree/*"},
        {"x", "-f", "m.arj", "fresh/"},
        {"e", "-gpw", "m.arj", "flat/"},         // names met twice without their paths
        {"e", "-y", "-gpw", "m.arj", "flat/", "*.txt", "nothing*"},
        {"p", "-gpw", "m.arj"},
        {"p", "m.arj", "x/*"},
    };
    struct Outcome {
        std::vector<RunResult> runs;
        std::string tree;
    };
    const auto runAll = [&](const std::string& threads) {
        Outcome o;
        const std::string work = dir / ("w" + threads);
        makeDirectories(work);
        writeFile(work + "/m.arj", readFile(dir / "m.arj"));
        for (const auto& c : commands) o.runs.push_back(arjjIn(work, c, threads));
        o.tree = treeState(work);
        return o;
    };
    const Outcome one = runAll("1");
    // The runs reach what they must: every kind of fault is said once per run that meets it.
    EXPECT_EQ(one.runs[1].exitCode, 3) << one.runs[1].out;
    EXPECT_NE(one.runs[1].out.find("x/badcrc.txt"), std::string::npos);
    EXPECT_NE(one.runs[1].out.find("Bad data"), std::string::npos);
    EXPECT_NE(one.runs[1].out.find("Header CRC error!"), std::string::npos);
    EXPECT_NE(one.runs[3].out.find("x/blocker/under.txt: a symbolic link or a file stands in the path"), std::string::npos)
        << one.runs[3].out;
    EXPECT_NE(one.runs[4].out.find("x/twice.txt exists, skipped"), std::string::npos);
    EXPECT_NE(one.runs[3].out.find("x/thenbad.txt exists, skipped"), std::string::npos);
    EXPECT_NE(one.runs[3].out.find("x/sub: a directory of that name exists, skipped"), std::string::npos);
    std::string badLine = "Extracting x/thenbad.txt";   // -y: written over, and found bad
    badLine.resize(11 + 40, ' ');
    EXPECT_NE(one.runs[5].out.find(badLine + " CRC error!"), std::string::npos) << one.runs[5].out;
    EXPECT_EQ(readFile(dir / "w1/out/x/twice.txt"), "second");
    EXPECT_EQ(readFile(dir / "w1/out/tree/big.txt"), readFile(dir / "in/tree/big.txt"));
    EXPECT_GT(one.runs[10].out.size(), size_t(1 << 20));
    for (const char* threads : {"3", "8"}) {
        SCOPED_TRACE(std::string("PLOV_THREADS=") + threads);
        const Outcome many = runAll(threads);
        for (size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE("arjj " + testing::PrintToString(commands[i]));
            EXPECT_EQ(many.runs[i].exitCode, one.runs[i].exitCode);
            EXPECT_EQ(many.runs[i].out, one.runs[i].out);
            EXPECT_EQ(many.runs[i].err, one.runs[i].err);
        }
        EXPECT_EQ(many.tree, one.tree);
    }
}

// The messages of p go to standard error, its data to standard output: with both into one
// file, every message stands behind the data of its entry, as on one thread.
TEST(ArjjThreads, PrintKeepsDataAndMessagesInTurnInOneStream) {
    TempDir dir;
    std::vector<ab::Entry> entries;
    for (int i = 0; i < 120; ++i) {
        ab::Entry e = ab::file("f" + std::to_string(i), "data of " + std::to_string(i) + "\n" + sampleText(size_t(i) * 53, unsigned(i)));
        if (i % 9 == 4) e.crc = 1;
        entries.push_back(e);
    }
    writeFile(dir / "p.arj", ab::archive(entries));
    std::string expected;
    for (const char* threads : {"1", "8"}) {
        RunOptions inDir;
        inDir.cwd = dir.path();
        const RunResult r = run({"sh", "-c", "PLOV_THREADS=" + std::string(threads) + " \"$0\" p p.arj 2>&1", arjjPath()},
                                inDir);
        EXPECT_EQ(r.exitCode, 3);
        if (expected.empty()) expected = r.out;
        EXPECT_EQ(r.out, expected) << "PLOV_THREADS=" << threads;
    }
    EXPECT_NE(expected.find("f13: CRC error!"), std::string::npos) << expected.substr(0, 2000);
}

TEST(ArjjThreads, ThreadCountIsChecked) {
    TempDir dir;
    writeFile(dir / "a.arj", ab::archive({ab::file("a.txt", "a")}));
    for (const char* value : {"0", "257", "two", "-3"}) {
        const RunResult r = arjjIn(dir.path(), {"t", "a.arj"}, value);
        EXPECT_EQ(r.exitCode, 7) << value;
        EXPECT_NE(r.out.find("PLOV_THREADS must be a number from 1 to 256: " + std::string(value)), std::string::npos) << r.out;
    }
    EXPECT_EQ(arjjIn(dir.path(), {"l", "a.arj"}, "0").exitCode, 0) << "a listing decodes nothing";
    EXPECT_EQ(arjjIn(dir.path(), {"t", "a.arj"}, "256").exitCode, 0);
}

std::vector<std::string> temporariesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : listTree(dir)) {
        const size_t slash = name.rfind('/');
        if (name.compare(slash == std::string::npos ? 0 : slash + 1, 5, ".arjj") == 0) found.push_back(name);
    }
    return found;
}

// Stopped while several workers write their files (a run that finished first is tried again),
// sent the signal, continued: every temporary file is gone, what was put in place is whole.
TEST(ArjjThreads, ABreakInMidRunLeavesNoTemporaryFileOfAnyWorker) {
    TempDir dir;
    std::vector<ab::Entry> entries;
    std::vector<std::string> contents;
    for (int i = 0; i < 64; ++i) {
        contents.push_back(randomBytes(768 << 10, unsigned(100 + i)));
        entries.push_back(ab::file("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin", contents.back()));
    }
    writeFile(dir / "a.arj", ab::archive(entries));
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        size_t held = 0;
        for (int attempt = 0; attempt < 10 && held < 2; ++attempt) {
            removeTree(dir / "dest");
            makeDirectories(dir / "dest");
            std::string program = arjjPath();
            std::vector<std::string> args{program, "x", "-y", "a.arj", "dest/"};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            const std::string said = dir / "said.txt";
            posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
            char threads[] = "PLOV_THREADS=8";
            char* envp[] = {threads, nullptr};
            pid_t pid;
            ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp), 0);
            posix_spawn_file_actions_destroy(&actions);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int status = 0;
            while (temporariesIn(dir / "dest").size() < 2 && waitpid(pid, &status, WNOHANG) == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
            }
            kill(pid, SIGSTOP);
            if (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
                held = temporariesIn(dir / "dest").size();
                if (held >= 2) kill(pid, sig);
                kill(pid, SIGCONT);
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            if (held < 2) continue;
            ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
            EXPECT_EQ(WEXITSTATUS(status), 2);
            EXPECT_EQ(temporariesIn(dir / "dest"), std::vector<std::string>{}) << "a temporary file was left";
            for (const std::string& f : listTree(dir / "dest")) {
                if (f.find(".bin") == std::string::npos) continue;
                const size_t at = f.find("/f") + 2;
                EXPECT_TRUE(readFile(dir / ("dest/" + f)) == contents[std::stoul(f.substr(at))]) << f << " is not whole";
            }
        }
        EXPECT_GE(held, size_t(2)) << "the run was never met with two temporary files";
    }
}

}  // namespace
