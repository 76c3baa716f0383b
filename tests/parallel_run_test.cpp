// tests/parallel_run_test.cpp - runs on many threads write the archive a run on one thread
// writes, byte for byte, at every level and switch that changes the compressed data, for a, f
// and u, also for a file large enough to be parsed in pieces and for trees of thousands of
// tiny files (which the threads take in batches), with the same console lines; a signal in
// mid-run with eight threads loses nothing; PLOV_THREADS is checked.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <utility>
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

constexpr int64_t T0 = 1700000000;

// Files from 0 bytes to several window slides (the window holds 128 KB and slides by 64 KB),
// and many small ones, whose matches near their ends depend on what the entries before them
// left in the window. Returns the names, in the order given to plov.
std::vector<std::string> writeCorpus(const std::string& dir) {
    std::vector<std::string> names;
    const auto put = [&](const std::string& name, const std::string& bytes) {
        writeFile(dir + "/" + name, bytes);
        setModified(dir + "/" + name, T0);
        names.push_back(name);
    };
    const std::string text = sampleText(800000, 11);
    for (size_t size : {0, 1, 2, 3, 259, 260, 261, 4096, 65536, 131071, 131072, 131073, 196349, 700000})
        put("text" + std::to_string(size) + ".txt", text.substr(size % 977, size));
    put("random.bin", randomBytes(200000, 12));
    put("run.bin", std::string(300000, 'A'));
    std::string crlf;
    for (size_t i = 0; i < 3000; ++i) crlf += "line " + std::to_string(i) + "\r\n";
    put("crlf.txt", crlf + "\x1a" "after the end\r\n");
    for (int i = 0; i < 120; ++i) {
        // Neighbours repeat each other's words, so their ends find candidates in the window.
        const size_t size = size_t(i * 37 % 3000);
        put("small/s" + std::to_string(i) + ".txt", text.substr(size_t(i) * 13, size));
    }
    return names;
}

RunResult plovOn(const std::string& cwd, unsigned threads, std::vector<std::string> args) {
    RunOptions options;
    options.setEnv["PLOV_THREADS"] = std::to_string(threads);
    options.setEnv["LD_PRELOAD"] = FIXED_CLOCK_LIB;
    return plov(cwd, args, options);
}

// The archive named in args, written by a run with `threads` threads in a copy of `start`
// (an archive to update, or empty for a new one).
std::string archiveWith(const std::string& cwd, unsigned threads, const std::string& start,
                        std::vector<std::string> args) {
    // The main header holds the archive's name: each run writes the same one, in a folder of its own.
    const std::string archive = cwd + "/runs" + std::to_string(threads) + "/out.arj";
    testing_support::makeDirectories(cwd + "/runs" + std::to_string(threads));
    if (!start.empty()) writeFile(archive, start);
    std::vector<std::string> argv{args[0], archive};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    const RunResult r = plovOn(cwd, threads, argv);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    const std::string bytes = readFile(archive);
    testing_support::removeTree(archive);
    return bytes;
}

// `plov a` of files with each set of switches writes on each number of threads the archive it
// writes on one.
void expectTheBytesOfOneThread(const std::string& cwd, const std::vector<std::vector<std::string>>& switchSets,
                               const std::vector<std::string>& files, const std::vector<unsigned>& threadCounts) {
    for (const std::vector<std::string>& switches : switchSets) {
        std::string label;
        for (const std::string& s : switches) label += s + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> args{"a"};
        args.insert(args.end(), switches.begin(), switches.end());
        args.insert(args.end(), files.begin(), files.end());
        const std::string one = archiveWith(cwd, 1, "", args);
        for (unsigned threads : threadCounts) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_TRUE(archiveWith(cwd, threads, "", args) == one);
        }
    }
}

TEST(ParallelRun, ManyThreadsWriteTheBytesOfOne) {
    TempDir dir;
    std::vector<std::string> files = writeCorpus(dir.path());
    const std::vector<std::vector<std::string>> SWITCHES = {
        {"-mp1"}, {"-mp2"}, {"-mp3"}, {"-mp4"}, {"-mp5"}, {"-mp6"}, {"-mp7"}, {"-mp8"}, {"-mp9"},
        {"-mp3", "-t1"}, {"-mp9", "-t1"}, {"-mp2", "-t9"}, {"-mp7", "-t9"}, {"-mp5", "-gsecret"},
        {"-mp4", "-jh25"}, {"-mp9", "-jh65534"}, {"-mp8", "-md"}, {"-mp6", "-md1000"},
        {"-mp7", "-mf"}, {"-mp1", "-mf"},
    };
    expectTheBytesOfOneThread(dir.path(), SWITCHES, files, {2, 8});
}

TEST(ParallelRun, UpdatesOnManyThreadsWriteTheBytesOfOne) {
    TempDir dir;
    std::vector<std::string> files = writeCorpus(dir.path());
    std::vector<std::string> create{"a", "-mp0"};
    create.insert(create.end(), files.begin(), files.end());
    ASSERT_EQ(plovOn(dir.path(), 1, [&] {
                  std::vector<std::string> a = create;
                  a.insert(a.begin() + 1, "base.arj");
                  return a;
              }()).exitCode,
              0);
    const std::string base = readFile(dir / "base.arj");
    // Every third file is newer on disk, and some files are not in the archive yet.
    for (size_t i = 0; i < files.size(); i += 3) setModified(dir / files[i], T0 + 60);
    for (int i = 0; i < 20; ++i) {
        const std::string name = "new/n" + std::to_string(i) + ".txt";
        writeFile(dir / name, sampleText(size_t(i) * 700, unsigned(i)));
        files.push_back(name);
    }
    for (const char* command : {"a", "f", "u"}) {
        for (const char* level : {"-mp2", "-mp7"}) {
            SCOPED_TRACE(std::string(command) + " " + level);
            std::vector<std::string> args{command, level};
            args.insert(args.end(), files.begin(), files.end());
            const std::string one = archiveWith(dir.path(), 1, base, args);
            EXPECT_TRUE(archiveWith(dir.path(), 8, base, args) == one);
        }
    }
}

TEST(ParallelRun, ABreakInMidRunOnEightThreadsLeavesTheArchiveAsItWas) {
    TempDir dir;
    writeFile(dir / "one.txt", sampleText(3000, 1));
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "arch.arj", "one.txt"}).exitCode, 0);
    const std::string before = readFile(dir / "arch.arj");
    std::vector<std::string> argv{testing_support::plovPath(), "a", "-mp9", "arch.arj"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(100 + i) + ".txt";
        writeFile(dir / name, sampleText(1 << 20, unsigned(i)));
        argv.push_back(name);
    }
    const SignalledRun s =
        runAndSignal(dir.path(), argv, "Adding    f103.txt", SIGINT, 120, 0, {"PLOV_THREADS=8"});
    ASSERT_TRUE(s.triggered) << describe(s.result);
    EXPECT_EQ(s.result.exitCode, 2) << describe(s.result);
    EXPECT_NE(s.result.out.find("\nBreak signaled!\n"), std::string::npos) << describe(s.result);
    EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(readFile(dir / "arch.arj") == before) << "archive changed";
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(fileExists(dir / ("f" + std::to_string(100 + i) + ".txt")));
}

// A file too large to hold whole (over 16 MB), of stretches that parse differently, so that the
// pieces the threads parse start in text, in bytes that do not compress and in long repeats.
std::string largeInput() {
    std::string s;
    for (unsigned i = 0; s.size() < (18u << 20); ++i) {
        s += sampleText(700000, i);
        s += randomBytes(300000 + i * 1000, i);
        s += std::string(90000, char('a' + i % 5));
    }
    return s;
}

TEST(ParallelRun, ALargeFileParsedInPiecesOnManyThreadsWritesTheBytesOfOne) {
    TempDir dir;
    writeFile(dir / "before.txt", sampleText(5000, 2));
    writeFile(dir / "large.bin", largeInput());
    writeFile(dir / "after.txt", sampleText(3000, 3));
    for (const char* name : {"before.txt", "large.bin", "after.txt"}) setModified(dir / name, T0);
    // The greedy levels compress such a file on one thread: the same bytes all the same.
    const std::vector<std::vector<std::string>> SWITCHES = {
        {"-mp4"}, {"-mp9"}, {"-mp7", "-t9", "-jh2048"}, {"-mp6", "-md1000"}, {"-mp2"},
    };
    expectTheBytesOfOneThread(dir.path(), SWITCHES, {"before.txt", "large.bin", "after.txt"}, {8});
    // An update that replaces the large file behind a kept entry.
    const std::string base = archiveWith(dir.path(), 1, "", {"a", "-mp0", "before.txt", "large.bin"});
    setModified(dir / "large.bin", T0 + 60);
    const std::vector<std::string> update{"u", "large.bin", "after.txt"};
    EXPECT_TRUE(archiveWith(dir.path(), 8, base, update) == archiveWith(dir.path(), 1, base, update));
}

// A file of 1 MB among small ones, larger than a thread's share of the run: read ahead and
// parsed in pieces by all threads while the small ones go whole.
TEST(ParallelRun, ALargeFileAmongSmallOnesParsedInPiecesWritesTheBytesOfOne) {
    TempDir dir;
    const std::string text = sampleText(400000, 21);
    std::vector<std::string> files;
    const auto put = [&](const std::string& name, const std::string& bytes) {
        writeFile(dir / name, bytes);
        setModified(dir / name, T0);
        files.push_back(name);
    };
    for (int i = 0; i < 30; ++i) put("s" + std::to_string(i) + ".txt", text.substr(size_t(i) * 977, 3000));
    put("medium.txt", sampleText(900000, 13) + randomBytes(100000, 14) + text.substr(0, 150000));
    for (int i = 30; i < 60; ++i) put("s" + std::to_string(i) + ".txt", text.substr(size_t(i) * 977, 2000));
    const std::vector<std::vector<std::string>> SWITCHES = {
        {"-mp7"}, {"-mp9", "-jh65534"}, {"-mp5", "-t9", "-gsecret"}, {"-mp4", "-jh25", "-md1000"},
    };
    expectTheBytesOfOneThread(dir.path(), SWITCHES, files, {8});
}

TEST(ParallelRun, ABreakWhileALargeFileIsParsedInPiecesLeavesTheArchiveAsItWas) {
    TempDir dir;
    writeFile(dir / "one.txt", sampleText(3000, 1));
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "arch.arj", "one.txt"}).exitCode, 0);
    const std::string before = readFile(dir / "arch.arj");
    writeFile(dir / "large.bin", largeInput());
    const std::vector<std::string> argv{testing_support::plovPath(), "a", "-mp9", "arch.arj", "large.bin"};
    const SignalledRun s = runAndSignal(dir.path(), argv, "Adding    large.bin", SIGINT, 120, 0, {"PLOV_THREADS=8"});
    ASSERT_TRUE(s.triggered) << describe(s.result);
    EXPECT_EQ(s.result.exitCode, 2) << describe(s.result);
    EXPECT_NE(s.result.out.find("\nBreak signaled!\n"), std::string::npos) << describe(s.result);
    EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(readFile(dir / "arch.arj") == before) << "archive changed";
    EXPECT_TRUE(fileExists(dir / "large.bin"));
}

// A tree of thousands of tiny files (0-4 KB) in a few directories, neighbours sharing text so that
// each one's end finds candidates among the bytes the entries before it left in the window;
// among them, larger files that the main thread reads itself (one of 100 KB, which slides the
// window, and one of 1.5 MB, parsed in pieces), so that the window passes from batch to
// batch, from batches to the main thread and back.
void writeTinyTree(const std::string& dir, size_t count) {
    const std::string text = sampleText(700000, 31);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = dir + "/tree/d" + std::to_string(i / 400) + "/f" + std::to_string(i) + ".txt";
        const size_t size = i * 7919 % 4097;
        writeFile(name, i % 53 == 0 ? randomBytes(size, unsigned(i)) : text.substr(i * 131 % 600000, size));
        setModified(name, T0);
    }
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"tree/d1/m.txt", text.substr(1000, 100000)},
                                      {"tree/d3/l.bin", sampleText(1000000, 32) + randomBytes(500000, 33)}}) {
        writeFile(dir + "/" + name, bytes);
        setModified(dir + "/" + name, T0);
    }
}

// The archive and the console text of `args` run in cwd on `threads` threads; the archive is
// runs/out.arj, empty or `start` before.
struct RunOutcome {
    std::string archive;
    std::string out;
};
RunOutcome runOn(const std::string& cwd, unsigned threads, const std::string& start, std::vector<std::string> args) {
    testing_support::makeDirectories(cwd + "/runs");
    testing_support::removeTree(cwd + "/runs/out.arj");
    if (!start.empty()) writeFile(cwd + "/runs/out.arj", start);
    args.insert(args.begin() + 1, "runs/out.arj");
    const RunResult r = plovOn(cwd, threads, args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    return {readFile(cwd + "/runs/out.arj"), r.out};
}

TEST(ParallelRun, TreesOfTinyFilesGetTheBytesAndLinesOfOneThread) {
    TempDir dir;
    writeTinyTree(dir.path(), 3000);
    const std::vector<std::vector<std::string>> SWITCHES = {
        {"-mp7"}, {"-mp1"}, {"-mp9", "-jh65534"}, {"-mp4", "-t9", "-gsecret"}, {"-mp6", "-md1000"},
    };
    for (const std::vector<std::string>& switches : SWITCHES) {
        SCOPED_TRACE(switches[0] + (switches.size() > 1 ? " " + switches[1] : ""));
        std::vector<std::string> args{"a", "-r"};
        args.insert(args.end(), switches.begin(), switches.end());
        args.push_back("tree/");
        const RunOutcome one = runOn(dir.path(), 1, "", args);
        for (unsigned threads : {2u, 8u, 15u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const RunOutcome many = runOn(dir.path(), threads, "", args);
            EXPECT_TRUE(many.archive == one.archive);
            EXPECT_TRUE(many.out == one.out) << many.out.substr(0, 2000);
        }
    }
    // An update that replaces every seventh tiny file and keeps the others between them.
    const std::string base = runOn(dir.path(), 1, "", {"a", "-r", "-mp0", "tree/"}).archive;
    for (size_t i = 0; i < 3000; i += 7)
        setModified(dir / ("tree/d" + std::to_string(i / 400) + "/f" + std::to_string(i) + ".txt"), T0 + 60);
    const RunOutcome one = runOn(dir.path(), 1, base, {"u", "-r", "tree/"});
    const RunOutcome many = runOn(dir.path(), 8, base, {"u", "-r", "tree/"});
    EXPECT_TRUE(many.archive == one.archive);
    EXPECT_TRUE(many.out == one.out);
}

// A break or a termination request among thousands of tiny files on eight threads, while
// workers read and compress batches of them: no temporary archive is left, the old archive
// stays as it was.
TEST(ParallelRun, ASignalAmongTinyFilesOnEightThreadsLeavesTheArchiveAsItWas) {
    TempDir dir;
    writeTinyTree(dir.path(), 6000);
    writeFile(dir / "one.txt", sampleText(3000, 1));
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "arch.arj", "one.txt"}).exitCode, 0);
    const std::string before = readFile(dir / "arch.arj");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const std::vector<std::string> argv{testing_support::plovPath(), "a", "-r", "-mp9", "arch.arj", "tree/"};
        const SignalledRun s = runAndSignal(dir.path(), argv, "Adding    tree/", sig, 120, 0, {"PLOV_THREADS=8"});
        ASSERT_TRUE(s.triggered) << describe(s.result);
        EXPECT_NE(s.result.exitCode, 0) << describe(s.result);
        EXPECT_EQ(s.result.out.find("6000 file(s)"), std::string::npos) << "the run was not stopped";
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
        EXPECT_TRUE(readFile(dir / "arch.arj") == before) << "archive changed";
    }
}

TEST(ParallelRun, AThreadCountThatIsNoNumberStopsBeforeTheArchive) {
    TempDir dir;
    writeFile(dir / "one.txt", sampleText(3000, 1));
    for (const char* value : {"0", "many", "8x", "257", "-2"}) {
        SCOPED_TRACE(value);
        RunOptions options;
        options.setEnv["PLOV_THREADS"] = value;
        const RunResult r = plov(dir.path(), {"a", "arch.arj", "one.txt"}, options);
        EXPECT_EQ(r.exitCode, 7) << describe(r);
        EXPECT_NE(r.out.find("PLOV_THREADS must be a number from 1 to 256: " + std::string(value)),
                  std::string::npos)
            << describe(r);
        EXPECT_FALSE(fileExists(dir / "arch.arj"));
    }
}

}  // namespace
