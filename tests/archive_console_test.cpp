// tests/archive_console_test.cpp - the console lines of a run, byte for byte: banner block,
// the archive line, each entry line with its padding, the percent field redrawn with
// backspaces (stored data report after every 1024 bytes), the ratio and the count line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string BANNER =
    "PLOV/POSIX 0.15 alpha, Apr 7 1995\n"
    "\n"
    "Pack level 0, huffman buffer 16000, distance 65276(too far 16000), binary type\n";

// The field as startPercent and updatePercent print it: four columns, '%', five backspaces.
std::string field(const char* percent) { return std::string(percent) + "%\b\b\b\b\b"; }

void writeInputs(const TempDir& dir) {
    writeFile(dir / "three.txt", testing_support::sampleText(3000, 1));
    writeFile(dir / "empty.dat", "");
    writeFile(dir / "sub/two.bin", testing_support::randomBytes(2048, 2));
}

TEST(ArchiveConsole, PercentFieldIsRedrawnInPlace) {
    TempDir dir;
    writeInputs(dir);
    const RunResult r =
        plov(dir.path(), {"a", "-mp0", "out", "three.txt", "empty.dat", "sub/two.bin"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, BANNER +
                         "Creating archive  : out.arj\n"
                         "Adding    three.txt      " +
                         field("   0") + field("  34") + field("  68") + field(" 100") +
                         "100.0%\n"
                         "Adding    empty.dat      " +
                         field("   0") +
                         "  0.0%\n"
                         "Adding    sub/two.bin        " +
                         field("   0") + field("  50") + field(" 100") +
                         "100.0%\n"
                         "    3 file(s)\n");
    EXPECT_EQ(r.err, "");
}

TEST(ArchiveConsole, NoPercentFieldWithI) {
    TempDir dir;
    writeInputs(dir);
    RunResult r = plov(dir.path(), {"a", "-mp0", "-i", "out", "three.txt", "empty.dat"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, BANNER +
                         "Creating archive  : out.arj\n"
                         "Adding    three.txt      100.0%\n"
                         "Adding    empty.dat        0.0%\n"
                         "    2 file(s)\n");

    // An update: the old entry is replaced under its own verb, a directory entry (-a1) shows
    // its line and 0.0% without a percent field.
    r = plov(dir.path(), {"a", "-mp0", "-i", "-a1", "out", "three.txt", "sub"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, BANNER +
                         "Updating archive  : out.arj\n"
                         "Replacing three.txt      100.0%\n"
                         "Adding    sub              0.0%\n"
                         "    2 file(s)\n");
}

// Into a log, a percent field is written only when its figure changes: a 3 MB file stored
// (an update per KB) or compressed (one per 4 KB) leaves at most 101 fields, not thousands.
// On a terminal the field is redrawn at most about ten times a second, and the last figure
// (the one a log ends with) is drawn before the ratio.
TEST(ArchiveConsole, RedirectedOutputGetsEachFigureOnce) {
    TempDir dir;
    writeFile(dir / "big.txt", testing_support::sampleText(3 << 20, 3));
    const std::string oneField = "%\b\b\b\b\b";
    auto fieldsIn = [&](const std::string& out) {
        size_t n = 0;
        for (size_t at = out.find(oneField); at != std::string::npos; at = out.find(oneField, at + 1)) ++n;
        return n;
    };
    for (const char* level : {"-mp0", "-mp7"}) {
        SCOPED_TRACE(level);
        std::string lastFigure;   // of the log
        for (const bool terminal : {false, true}) {
            testing_support::removeTree(dir / "out.arj");
            RunOptions options;
            options.terminal = terminal;
            const auto start = std::chrono::steady_clock::now();
            const RunResult r = plov(dir.path(), {"a", level, "out", "big.txt"}, options);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start).count();
            ASSERT_EQ(r.exitCode, 0) << describe(r);
            if (terminal) {
                // The 0 of the start, one a tenth of a second, the last.
                EXPECT_LE(fieldsIn(r.out), 3u + size_t(ms / 100)) << ms << " ms";
                const size_t last = r.out.rfind(oneField);
                ASSERT_NE(last, std::string::npos);
                EXPECT_EQ(r.out.substr(last - 4, 4), lastFigure);
                EXPECT_EQ(r.out.find(oneField, last + 1), std::string::npos);
            } else {
                EXPECT_LE(fieldsIn(r.out), 101u);
                EXPECT_LT(r.out.size(), 1500u) << r.out;
                // Each field shows another figure than the one before it.
                std::string previous;
                for (size_t at = r.out.find(oneField); at != std::string::npos;
                     at = r.out.find(oneField, at + 1)) {
                    const std::string figure = r.out.substr(at - 4, 4);
                    EXPECT_NE(figure, previous);
                    previous = figure;
                }
                lastFigure = previous;
            }
        }
    }
}

TEST(ArchiveConsole, FatalStopEndsTheOpenLine) {
    TempDir dir;
    writeInputs(dir);
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "out", "three.txt"}).exitCode, 0);
    // The archive is no ARJ archive any more: the stop comes before any entry line.
    writeFile(dir / "out.arj", std::string(100, 'x'));
    const RunResult r = plov(dir.path(), {"a", "-mp0", "out", "three.txt"});
    EXPECT_EQ(r.exitCode, 9) << describe(r);
    EXPECT_EQ(r.out, BANNER + "\nout.arj is not an ARJ archive\n\n");
}

}  // namespace

namespace {

// Entries that other ARJ extractors cannot decode (matches past 26624 bytes back, the sound
// type) are pointed out on a terminal, with the switch that avoids them; a log stays as it was.
TEST(ArchiveConsole, ATerminalIsToldWhichEntriesOnlyArjjExtracts) {
    TempDir dir;
    writeFile(dir / "long.txt", testing_support::sampleText(40000, 3));
    writeFile(dir / "short.txt", testing_support::sampleText(2000, 4));
    const std::string note = "Only arjj extracts 1 of these files: -md writes them for every ARJ extractor";
    const auto onTerminal = [](bool terminal) {
        testing_support::RunOptions options;
        options.terminal = terminal;
        return options;
    };
    const struct {
        std::vector<std::string> args;
        bool terminal;
        std::string says;   // empty: no such line
    } cases[] = {
        {{"a", "a1", "long.txt", "short.txt"}, true, note},
        {{"a", "a2", "long.txt", "short.txt"}, false, ""},
        {{"a", "-md", "a3", "long.txt", "short.txt"}, true, ""},
        {{"a", "a4", "short.txt"}, true, ""},
        {{"a", "-t9", "a5", "short.txt"}, true,
         "Only arjj extracts 1 of these files: -md without -t9 writes them for every ARJ extractor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        const RunResult r = plov(dir.path(), c.args, onTerminal(c.terminal));
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        const size_t summary = r.out.find(" file(s)");
        ASSERT_NE(summary, std::string::npos) << r.out;
        const std::string after = r.out.substr(summary + 8);
        if (c.says.empty()) {
            EXPECT_EQ(r.out.find("Only arjj"), std::string::npos) << r.out;
        } else {
            // The very next line.
            EXPECT_EQ(after.substr(0, after.find(c.says)).find_first_not_of("\r\n"), std::string::npos)
                << r.out;
            EXPECT_NE(after.find(c.says), std::string::npos) << r.out;
        }
    }
}

}  // namespace
