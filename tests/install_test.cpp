// tests/install_test.cpp - cmake --install into a temporary prefix: the programs run from there
// (plov finds arjj beside itself), and the manual pages render without a warning and name every
// switch of plov's help screen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Each test makes its own install in a fresh prefix. The constructor only stores the outcome, so a
// test must assert result.exitCode before it uses anything under prefix.
struct Installed {
    TempDir prefix;
    RunResult result;
    Installed() { result = run({"cmake", "--install", PLOV_BINARY_DIR, "--prefix", prefix.path()}); }
};

// A missing path gives false. The regular-file check matters because directories usually carry
// execute bits too; any one of the three execute bits is enough.
bool isExecutable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

TEST(Install, TheInstalledProgramsRunFromThePrefix) {
    Installed installed;
    ASSERT_EQ(installed.result.exitCode, 0) << installed.result.out << installed.result.err;
    const std::string bin = installed.prefix / "bin";
    ASSERT_TRUE(isExecutable(bin + "/plov"));
    ASSERT_TRUE(isExecutable(bin + "/arjj"));

    TempDir work;
    writeFile(work / "notes.txt", sampleText(30000, 7));
    RunOptions options;
    options.cwd = work.path();
    options.setEnv = {{"PATH", "/usr/bin:/bin"}};   // not the build tree: arjj beside plov
    // Switches set in the caller's environment could otherwise change what these runs do.
    options.unsetEnv = {"PLOV_SW", "PLOV0_SW", "ARJ_SW"};
    RunResult r = run({bin + "/plov", "a", "n.arj", "notes.txt"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = run({bin + "/plov", "l", "n.arj"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The leading space and the newline tie the match to a whole name at the end of a listing
    // line.
    EXPECT_NE(r.out.find(" notes.txt\n"), std::string::npos) << r.out;
    // Extracting into out/ keeps the source file intact, so the comparison below has two separate
    // files.
    r = run({bin + "/arjj", "x", "n.arj", "out/"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(readFile(work / "out/notes.txt") == readFile(work / "notes.txt"));
    r = run({bin + "/arjj", "--version"}, options);
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("arjj ", 0), 0u) << r.out;
}

TEST(Install, ManualPagesRenderWithoutWarningsAndNameEverySwitch) {
    Installed installed;
    ASSERT_EQ(installed.result.exitCode, 0) << installed.result.err;
    for (const char* page : {"plov.1", "arjj.1"}) {
        SCOPED_TRACE(page);
        const std::string path = installed.prefix / ("share/man/man1/" + std::string(page));
        ASSERT_TRUE(fileExists(path));
        // -ww turns on all of groff's warnings and -z drops the formatted page. A warning need not
        // change the exit code, so stderr must be empty as well.
        const RunResult r = run({"groff", "-ww", "-man", "-Tutf8", "-z", path});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
    }
    // The switches of the help screen, each described (as it stands in the page source).
    const std::string plov = readFile(installed.prefix / "share/man/man1/plov.1");
    std::vector<std::string> switches = {"\\-\\-", "\\-+", "ha", "hc", "hx", "jf", "jh", "jk", "jl", "jm", "jr",
                                         "js", "t9", "ma", "mp", "md", "mf", "tiv", "tn"};
    for (char c : std::string("!$acdefgikmrstuwxyz")) switches.push_back(std::string(1, c));
    for (const std::string& s : switches) {
        // The page source writes a switch's hyphen as \-, so "jf" is sought as "\-jf", while
        // entries that already begin with \- are sought unchanged.
        const std::string written = s.rfind("\\-", 0) == 0 ? s : "\\-" + s;
        EXPECT_NE(plov.find(written), std::string::npos) << written;
    }
    for (const char* topic : {"PLOV_SW", "PLOV0_SW", "ARJ_SW", "ARJTEMP.$00", ".BAK", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(plov.find(topic), std::string::npos) << topic;
}

}  // namespace
