// tests/optimal_level_test.cpp - pack level 10 through the whole program: its archives come
// back byte for byte through arjj, and with -md through arj and 7z as well (arj t and 7z t
// pass); it is recorded as method 1 and is smaller than level 9; and a run on many threads
// writes the archive a run on one writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::makeDirectories;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr int64_t T0 = 1700000000;

// Over three of the engine's pieces of 512 KB: text, random bytes, a run and a tone in turn.
std::string severalPieces() {
    std::string s;
    for (unsigned k = 0; s.size() < 1600000; ++k) {
        s += sampleText(400000, k);
        s += randomBytes(60000, k);
        s += std::string(50000, char('a' + k));
        for (int i = 0; i < 150000; ++i) s += char(128 + int(80 * std::sin(i * 0.05)) + int(unsigned(i) * 2654435761u >> 30));
    }
    return s;
}

// The files of the size table's corpus, a file of several pieces and an empty one, under in/.
std::vector<std::string> writeFixtures(const std::string& in) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"text.txt", sampleText(150000, 11)}, {"dos.txt", dosText(40000, 12)}, {"wave.wav", wave(60000)},
        {"far.bin", farRepeats()},            {"random.bin", randomBytes(20000, 14)},
        {"small.txt", "abcabcabcabd"},         {"empty", ""},                   {"pieces.bin", severalPieces()},
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        writeFile(in + "/" + name, bytes);
        setModified(in + "/" + name, T0);
        names.push_back(name);
    }
    return names;
}

// arj prints these for entries it could not handle; its exit code alone does not tell.
void expectArjClean(const RunResult& r) {
    for (const char* bad : {"Skipped", "Unknown", "CRC error", "Bad", "ERROR"})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << bad << "\n" << describe(r);
}

RunResult extract(const std::string& peer, const std::string& archive, const std::string& dest,
                  const std::string& password) {
    makeDirectories(dest);
    if (peer == "7z") return runIn(dest, {"7z", "x", "-o" + dest, "-y", archive});
    std::vector<std::string> argv{peer == "arj" ? "arj" : testing_support::arjjPath(), "x", archive, dest + "/", "-y"};
    if (!password.empty()) argv.push_back("-g" + password);
    return runIn(dest, argv);
}

TEST(OptimalLevel, ArchivesComeBackThroughTheExtractors) {
    struct Case {
        std::vector<std::string> switches;
        std::vector<std::string> peers;   // extractors that read these archives
        std::string password;
    };
    const Case cases[] = {
        {{"-mp10"}, {"arjj"}, ""},
        {{"-mp10", "-md"}, {"arj", "7z", "arjj"}, ""},
        {{"-mp10", "-md", "-t9"}, {"arjj"}, ""},   // arj knows no sound files
        {{"-mp10", "-md", "-gsecret"}, {"arj", "arjj"}, "secret"},
        {{"-mp10", "-md1000", "-t1"}, {"arj", "arjj"}, ""},
    };
    TempDir dir;
    const std::string in = dir / "in";
    makeDirectories(in);
    const std::vector<std::string> names = writeFixtures(in);
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& s : c.switches) label += s + " ";
        SCOPED_TRACE(label);
        const std::string archive = dir / "out.arj";
        std::remove(archive.c_str());
        std::vector<std::string> args{"a", archive};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        args.insert(args.end(), names.begin(), names.end());
        const RunResult made = plov(in, args);
        ASSERT_EQ(made.exitCode, 0) << describe(made);
        const Layout layout = readArchive(archive);
        ASSERT_EQ(layout.error, "");
        for (const Block& e : layout.entries) {
            if (e.name == "random.bin" || e.name == "small.txt" || e.name == "empty") continue;
            EXPECT_EQ(e.method, 1) << e.name;
        }
        const bool textMode = std::find(c.switches.begin(), c.switches.end(), "-t1") != c.switches.end();
        if (havePeer("arj") && std::find(c.peers.begin(), c.peers.end(), "arj") != c.peers.end()) {
            std::vector<std::string> test{"arj", "t", archive, "-y"};
            if (!c.password.empty()) test.push_back("-g" + c.password);
            const RunResult t = runIn(dir.path(), test);
            EXPECT_EQ(t.exitCode, 0) << describe(t);
            expectArjClean(t);
        }
        for (const std::string& peer : c.peers) {
            if (peer == "arjj" ? testing_support::arjjPath().empty() : !havePeer(peer)) continue;
            SCOPED_TRACE(peer);
            const std::string dest = dir / ("x_" + peer);
            testing_support::removeTree(dest);
            const RunResult x = extract(peer, archive, dest, c.password);
            EXPECT_EQ(x.exitCode, 0) << describe(x);
            if (peer == "arj") expectArjClean(x);
            // Text mode stores what it reads: carriage returns dropped, a Ctrl-Z ending the
            // file; of the fixtures only the plain text comes back as it was.
            if (!textMode) {
                expectSameTree(in, dest);
            } else {
                EXPECT_TRUE(readFile(dest + "/text.txt") == readFile(in + "/text.txt"));
            }
        }
    }
}

TEST(OptimalLevel, SmallerThanLevelNine) {
    TempDir dir;
    const std::string in = dir / "in";
    makeDirectories(in);
    const std::vector<std::string> names = writeFixtures(in);
    const auto sizes = [&](const std::string& level) {
        const std::string archive = dir / ("out" + level + ".arj");
        std::vector<std::string> args{"a", archive, level};
        args.insert(args.end(), names.begin(), names.end());
        EXPECT_EQ(plov(in, args).exitCode, 0);
        std::vector<uint32_t> packed;
        for (const Block& e : readArchive(archive).entries) packed.push_back(e.packedSize);
        return packed;
    };
    const std::vector<uint32_t> nine = sizes("-mp9"), ten = sizes("-mp10");
    ASSERT_EQ(nine.size(), ten.size());
    for (size_t i = 0; i < nine.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_LE(ten[i], nine[i]);
        if (names[i] == "text.txt" || names[i] == "pieces.bin") {
            EXPECT_LT(ten[i], nine[i] - nine[i] / 50);
        }
    }
}

RunResult plovOn(const std::string& cwd, unsigned threads, const std::vector<std::string>& args) {
    RunOptions options;
    options.setEnv["PLOV_THREADS"] = std::to_string(threads);
    options.setEnv["LD_PRELOAD"] = FIXED_CLOCK_LIB;
    return plov(cwd, args, options);
}

// A file of two pieces among small ones (read ahead and split on the workers while the small
// ones go whole), and the same file alone: the bytes of one thread on eight.
TEST(OptimalLevel, ManyThreadsWriteTheBytesOfOne) {
    TempDir dir;
    const std::string in = dir / "in";
    makeDirectories(in);
    std::vector<std::string> names = writeFixtures(in);
    for (int i = 0; i < 20; ++i) {
        const std::string name = "s" + std::to_string(i) + ".txt";
        writeFile(in + "/" + name, sampleText(size_t(i) * 500, unsigned(i)));
        setModified(in + "/" + name, T0);
        names.push_back(name);
    }
    struct Run {
        std::vector<std::string> files;
        const char* extra;
    };
    for (const Run& run : {Run{names, "-md"}, Run{{"pieces.bin"}, "-t9"}}) {
        SCOPED_TRACE(std::to_string(run.files.size()) + " files, " + run.extra);
        std::string one;
        for (unsigned threads : {1u, 8u}) {
            const std::string runs = in + "/../runs" + std::to_string(threads);
            makeDirectories(runs);
            const std::string archive = runs + "/out.arj";
            std::remove(archive.c_str());
            std::vector<std::string> args{"a", archive, "-mp10", run.extra};
            args.insert(args.end(), run.files.begin(), run.files.end());
            const RunResult r = plovOn(in, threads, args);
            ASSERT_EQ(r.exitCode, 0) << describe(r);
            const std::string bytes = readFile(archive);
            if (threads == 1) {
                one = bytes;
            } else {
                EXPECT_TRUE(bytes == one) << threads << " threads";
            }
        }
    }
}

}  // namespace
