// tests/header_recovery_test.cpp - damaged archives read through their damage: plov -jr and
// every arjj command find the intact entries behind junk, quickly however many false headers
// the junk holds, and arjj also behind a false header that would run past the end of the file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::arjjPath;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
namespace ab = arj_format;

std::string stored(const std::string& name, const std::string& data) {
    return ab::blockOf(ab::headerOf(ab::file(name, data))) + data;
}

// The archive as arj_format writes it, with `junk` between the entry first.txt and the entry
// last.txt, and the end marker only when asked for.
std::string archiveWithJunk(const std::string& junk, bool endMarker = true) {
    std::string bytes = ab::archive({ab::file("first.txt", "the first entry\n")});
    bytes.resize(bytes.size() - 4);   // the end marker
    bytes += junk + stored("last.txt", "the last entry, behind the junk\n");
    return endMarker ? bytes + ab::endMarker() : bytes;
}

struct Timed {
    RunResult result;
    double seconds;
};

Timed timed(const std::string& cwd, const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    Timed t{runIn(cwd, argv), 0};
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

// 16 MB of header ids, each with a size whose bytes fail the CRC: two million false candidates.
// Each run is timed against the same command on the archive without the junk, so that what a
// launcher costs to start the program (wine for the Windows build) is not counted.
TEST(HeaderRecovery, MillionsOfFalseHeadersCostWellUnderASecond) {
    if (arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    TempDir dir;
    std::string candidate("\x60\xEA\x04\x00", 4);
    candidate.resize(8, 'j');
    std::string junk;
    junk.reserve(16 << 20);
    while (junk.size() < (16u << 20)) junk += candidate;
    writeFile(dir / "arch.arj", archiveWithJunk(junk));
    writeFile(dir / "clean.arj", archiveWithJunk(""));
    writeFile(dir / "new.txt", "added\n");

    const double listingBase = timed(dir.path(), {arjjPath(), "l", "clean.arj"}).seconds;
    const Timed listing = timed(dir.path(), {arjjPath(), "l", "arch.arj"});
    EXPECT_LT(listing.seconds - listingBase, 1.0) << "the same listing without junk: " << listingBase;
    EXPECT_EQ(listing.result.exitCode, 3) << describe(listing.result);   // the junk's header CRC
    EXPECT_NE(listing.result.out.find("first.txt"), std::string::npos) << listing.result.out;
    EXPECT_NE(listing.result.out.find("last.txt"), std::string::npos) << listing.result.out;

    const double updateBase =
        timed(dir.path(), {testing_support::plovPath(), "a", "-jr", "clean", "new.txt"}).seconds;
    const Timed update = timed(dir.path(), {testing_support::plovPath(), "a", "-jr", "arch", "new.txt"});
    EXPECT_LT(update.seconds - updateBase, 1.0) << "the same update without junk: " << updateBase;
    EXPECT_EQ(update.result.exitCode, 0) << describe(update.result);
    const Layout now = readArchive(dir / "arch.arj");
    EXPECT_EQ(now.error, "");
    EXPECT_EQ(entryNames(now), (std::vector<std::string>{"first.txt", "last.txt", "new.txt"}));
}

// A false header near the end whose size runs past the end of the file: for arjj it is no
// header, and the entries behind it are listed, tested and extracted; a file that then ends
// without an end marker is said to. plov -jr stops there with error 2 and changes nothing.
TEST(HeaderRecovery, AFalseHeaderCutByTheEndHidesNothingFromArjj) {
    if (arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    const std::string cut = std::string("junk\x60\xEA\x00\x09", 8);   // 2304 bytes claimed
    for (const bool endMarker : {true, false}) {
        SCOPED_TRACE(endMarker ? "with an end marker" : "without an end marker");
        TempDir dir;
        const std::string bytes = archiveWithJunk(cut, endMarker);
        writeFile(dir / "arch.arj", bytes);
        const std::string noMarker = "the archive ends without an end marker";
        struct Case {
            const char* command;
            const char* shows;   // for last.txt
        };
        for (const Case c : {Case{"l", "last.txt"}, Case{"t", "Testing    last.txt"},
                             Case{"x", "Extracting last.txt"}}) {
            SCOPED_TRACE(c.command);
            std::vector<std::string> argv{arjjPath(), c.command, "-y", "arch.arj"};
            if (std::string(c.command) == "x") argv.push_back("out/");
            const RunResult r = runIn(dir.path(), argv);
            EXPECT_EQ(r.exitCode, 2) << describe(r);
            EXPECT_NE(r.out.find("Bad header"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(noMarker) != std::string::npos, !endMarker) << r.out;
        }
        EXPECT_EQ(readFile(dir / "out/last.txt"), "the last entry, behind the junk\n");
        EXPECT_EQ(readFile(dir / "out/first.txt"), "the first entry\n");

        writeFile(dir / "new.txt", "added\n");
        const RunResult r = plov(dir.path(), {"a", "-jr", "arch", "new.txt"});
        EXPECT_EQ(r.exitCode, 2) << describe(r);
        EXPECT_TRUE(readFile(dir / "arch.arj") == bytes) << "the archive changed";
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    }
}

}  // namespace
