// tests/terminal_safety_test.cpp - names and comments holding ESC sequences, from a crafted
// archive and from the disk: on a terminal plov and arjj show them escaped, so that they
// cannot drive it; into a pipe the bytes go out as they are; the files keep their names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string TITLE_NAME = "title\x1b]0;owned\x07.txt";   // sets the window title
const std::string CLEAR_NAME = "sub/clear\x1b[2J\x1b[H.txt";   // clears the screen
const std::string MAIN_COMMENT = "first line\n\x1b[8mhidden text\x1b[0m\n";
const std::string ENTRY_COMMENT = "note \x1b[1A\x1b[2K";       // rewrites the line above

// No byte of a terminal control sequence: ESC, BEL, CR (the backspaces of a percent field
// are the programs' own).
bool holdsControls(const std::string& out) {
    return out.find_first_of("\x1b\x07\r") != std::string::npos;
}

RunOptions onTerminal(bool terminal) {
    RunOptions options;
    options.terminal = terminal;
    options.setEnv["LANG"] = "C.UTF-8";
    return options;
}

class TerminalSafety : public testing::Test {
protected:
    void SetUp() override {
        arj_format::Entry title = arj_format::file(TITLE_NAME, "one\n");
        title.comment = ENTRY_COMMENT;
        writeFile(dir / "crafted.arj",
                  arj_format::archive({title, arj_format::file(CLEAR_NAME, "two\n")}, MAIN_COMMENT));
    }
    TempDir dir;
};

TEST_F(TerminalSafety, ArjjShowsNamesAndCommentsEscapedOnATerminal) {
    if (testing_support::arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    for (const char* command : {"l", "v", "t", "x"}) {
        SCOPED_TRACE(command);
        const std::string out = dir / (std::string("out-") + command);
        testing_support::makeDirectories(out);
        const RunResult r =
            runIn(out, {testing_support::arjjPath(), command, "-y", dir / "crafted.arj"}, onTerminal(true));
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_FALSE(holdsControls(r.out)) << r.out;
        EXPECT_NE(r.out.find("\\x1b"), std::string::npos) << r.out;
        if (std::string(command) == "v") {
            // The comment keeps its lines.
            EXPECT_NE(r.out.find("first line\n\\x1b[8mhidden text\\x1b[0m\n"), std::string::npos) << r.out;
        }
    }
    // The files themselves are named as the archive names them.
    EXPECT_EQ(testing_support::readFile(dir / ("out-x/" + TITLE_NAME)), "one\n");
    EXPECT_EQ(testing_support::readFile(dir / ("out-x/" + CLEAR_NAME)), "two\n");

    // Into a pipe, the bytes stay.
    const RunResult piped = runIn(dir.path(), {testing_support::arjjPath(), "v", "crafted.arj"}, onTerminal(false));
    EXPECT_EQ(piped.exitCode, 0) << describe(piped);
    EXPECT_NE(piped.out.find(TITLE_NAME), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find(MAIN_COMMENT), std::string::npos) << piped.out;
}

TEST_F(TerminalSafety, PlovShowsNamesFromTheDiskEscapedOnATerminal) {
    writeFile(dir / ("in/" + TITLE_NAME), "one\n");
    writeFile(dir / ("in/" + CLEAR_NAME), "two\n");
    struct Case { std::vector<std::string> args; int exitCode; const char* shown; };
    const Case cases[] = {
        {{"a", "-r", "new.arj"}, 0, "clear\\x1b[2J\\x1b[H.txt"},               // entry lines
        {{"a", "other.arj", "missing\x1b]0;x\x07.txt"}, 1, "missing\\x1b]0;x\\x07.txt"},   // an error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        for (const bool terminal : {true, false}) {
            testing_support::removeTree(dir / "in/other.arj");
            const RunResult r = plov(dir / "in", c.args, onTerminal(terminal));
            EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
            EXPECT_EQ(holdsControls(r.out), !terminal) << r.out;
            EXPECT_EQ(r.out.find(c.shown) != std::string::npos, terminal) << r.out;
        }
    }
    // What was archived keeps its real name.
    const arj_format::Layout layout = readArchive(dir / "in/new.arj");
    EXPECT_NE(arj_format::findEntry(layout, TITLE_NAME), nullptr);
}

}  // namespace
