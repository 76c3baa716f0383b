// tests/archive_peers_test.cpp - archives written by plov, read by the other archivers of the
// format and by arjj: arj, 7z, unar and arjj extract every tree byte for byte, and arj t and
// 7z t pass. Stored data (-mp0), compressed data limited to the distance the peers decode
// (-md), and the default level, which only arjj reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::makeDirectories;
using testing_support::randomBytes;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

struct TreeCase {
    const char* name;
    std::function<void(const std::string& in)> build;   // the files under in/
    std::vector<std::string> args;                        // switches and specs after the archive
    std::string password;                                 // -g, empty for none
};

const std::vector<TreeCase>& treeCases() {
    static const std::vector<TreeCase> cases = {
        {"files",
         [](const std::string& in) {
             writeFile(in + "/a.txt", sampleText(5000, 1));
             writeFile(in + "/b.bin", randomBytes(70000, 2));
             writeFile(in + "/c.txt", sampleText(200000, 3));   // repeats far apart
         },
         {"a.txt", "b.bin", "c.txt"},
         ""},
        {"tree",
         [](const std::string& in) {
             writeFile(in + "/top.txt", sampleText(3000, 4));
             writeFile(in + "/d1/x.txt", sampleText(40000, 5));
             writeFile(in + "/d1/d2/y.bin", randomBytes(3000, 6));
             writeFile(in + "/d3/z.txt", sampleText(100, 7));
         },
         {"-r"},
         ""},
        {"directories",
         [](const std::string& in) {
             makeDirectories(in + "/emptydir");
             makeDirectories(in + "/d/inner");
             writeFile(in + "/d/f.txt", sampleText(2000, 8));
         },
         {"-r", "-a1"},
         ""},
        {"empty files",
         [](const std::string& in) {
             writeFile(in + "/e1", "");
             writeFile(in + "/sub/e2", "");
             writeFile(in + "/one", "x");
         },
         {"-r"},
         ""},
        {"names with spaces",
         [](const std::string& in) {
             writeFile(in + "/my file.txt", sampleText(1500, 9));
             writeFile(in + "/dir with space/an other.bin", randomBytes(900, 10));
         },
         {"-r"},
         ""},
        {"garbled",
         [](const std::string& in) {
             writeFile(in + "/a.txt", sampleText(30000, 11));
             writeFile(in + "/b.bin", randomBytes(5000, 12));
             writeFile(in + "/c", "");
         },
         {"-gsecret", "a.txt", "b.bin", "c"},
         "secret"},
    };
    return cases;
}

// A peer's extraction into dest; returns the run for the messages.
RunResult extractWith(const std::string& peer, const std::string& archive, const std::string& dest,
                      const std::string& password) {
    makeDirectories(dest);
    if (peer == "arj") {
        std::vector<std::string> argv{"arj", "x", archive, dest + "/", "-y"};
        if (!password.empty()) argv.push_back("-g" + password);
        return runIn(dest, argv);
    }
    if (peer == "arjj") {
        std::vector<std::string> argv{testing_support::arjjPath(), "x", archive, dest + "/", "-y"};
        if (!password.empty()) argv.push_back("-g" + password);
        return runIn(dest, argv);
    }
    if (peer == "7z") return runIn(dest, {"7z", "x", "-o" + dest, "-y", archive});
    std::vector<std::string> argv{"unar", "-q", "-f", "-D", "-o", dest, archive};
    if (!password.empty()) argv.insert(argv.end(), {"-p", password});
    return runIn(dest, argv);
}

bool available(const std::string& peer) {
    return peer == "arjj" ? !testing_support::arjjPath().empty() : havePeer(peer);
}

// arj prints these for entries it could not handle; its exit code alone does not tell.
void expectArjClean(const RunResult& r) {
    for (const char* bad : {"Skipped", "Unknown", "CRC error", "Bad", "ERROR"})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << bad << "\n" << describe(r);
}

// Makes every tree with plov at `level`, runs the testers (arj t, 7z t) when asked, and has
// each of `peers` extract it.
void extractEveryTree(const std::string& level, const std::vector<std::string>& peers,
                      bool runTesters) {
    for (const TreeCase& c : treeCases()) {
        SCOPED_TRACE(std::string(c.name) + " with " + (level.empty() ? "the default level" : level));
        TempDir dir;
        const std::string in = dir / "in";
        makeDirectories(in);
        c.build(in);
        const std::string archive = dir / "out.arj";
        std::vector<std::string> args{"a"};
        if (!level.empty()) args.push_back(level);
        args.push_back(archive);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult made = plov(in, args);
        ASSERT_EQ(made.exitCode, 0) << describe(made);
        ASSERT_TRUE(tempArchivesIn(dir.path()).empty());

        if (runTesters && havePeer("arj")) {
            std::vector<std::string> test{"arj", "t", archive, "-y"};
            if (!c.password.empty()) test.push_back("-g" + c.password);
            const RunResult t = runIn(dir.path(), test);
            EXPECT_EQ(t.exitCode, 0) << describe(t);
            expectArjClean(t);
        }
        if (runTesters && havePeer("7z") && c.password.empty()) {
            const RunResult t = runIn(dir.path(), {"7z", "t", archive});
            EXPECT_EQ(t.exitCode, 0) << describe(t);
        }
        for (const std::string& peer : peers) {
            if (!available(peer)) continue;
            if (peer == "7z" && !c.password.empty()) continue;  // 7z does not ungarble
            SCOPED_TRACE(peer);
            const std::string dest = dir / ("x_" + peer);
            const RunResult x = extractWith(peer, archive, dest, c.password);
            EXPECT_EQ(x.exitCode, 0) << describe(x);
            if (peer == "arj") expectArjClean(x);
            expectSameTree(in, dest);
        }
    }
}

class PeersExtract : public testing::TestWithParam<const char*> {};

TEST_P(PeersExtract, EveryTreeComesBackByteForByte) {
    const std::string level = GetParam();
    std::vector<std::string> peers{"arj", "7z", "arjj"};
    // unar reads beyond the end of some compressed entries and fails ("Attempted to read more
    // data than was available"): about one entry in seven, of what arj -m1 writes as much as of
    // ours. So unar is held to stored entries; the compressed output stays the format's.
    if (level == "-mp0") peers.push_back("unar");
    extractEveryTree(level, peers, true);
}

// Stored entries, and the default pack level held to the distance the peers decode.
INSTANTIATE_TEST_SUITE_P(StoredAndNear, PeersExtract, testing::Values("-mp0", "-md"));

// The default pack level reaches 65276 bytes back: only this project's own extractor reads it.
TEST(PeersExtractFar, ArjjTakesTheDefaultLevel) {
    if (!available("arjj")) GTEST_SKIP() << "arjj is not built";
    extractEveryTree("", {"arjj"}, false);
}

}  // namespace
