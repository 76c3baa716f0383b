// tests/command_line_test.cpp - the command line through the real program: the settings line
// of the banner for the switches, the hand-off of everything else to the external ARJ program
// (a small program built here that records the argument vector it gets), the run without
// command, and every message and exit code of the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Kept as an array rather than a pointer because the tests take its length as sizeof BANNER - 1,
// which leaves out the closing NUL. It ends after one newline; the blank line that follows it in
// the output is added by the tests that expect it.
const char BANNER[] = "PLOV/POSIX 0.15 alpha, Apr 7 1995\n";
// The settings line of a run in which no switch changes anything. The table below also expects it
// where switches cancel out or ask for the default, so a change of a default in plov has to be
// made here and in the lines spelled out there.
const char DEFAULT_LINE[] =
    "Pack level 7, huffman buffer 16000, distance 65276(too far 16000), binary type\n";

// The external program: records its argument vector, NUL after each argument, into
// <its own path>.args, says so and exits with $FAKE_EXIT.
const char FAKE_SOURCE[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char** argv) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 6);
    if (n < 0) return 99;
    strcpy(self + n, ".args");
    FILE* f = fopen(self, "wb");
    for (int i = 0; i < argc; ++i) fwrite(argv[i], 1, strlen(argv[i]) + 1, f);
    fclose(f);
    printf("fake arj ran\n");
    const char* code = getenv("FAKE_EXIT");
    return code ? atoi(code) : 0;
}
)";

// Builds the same byte form that FAKE_SOURCE writes: a NUL after each argument, the last one
// included. Empty arguments and arguments with newlines therefore stay distinct: {"x", ""} gives
// x, NUL, NUL. A run always leaves at least one NUL, so an empty record can stand for "did not
// run".
std::string joinRecord(const std::vector<std::string>& argv) {
    std::string record;
    for (const std::string& a : argv) record += a + '\0';
    return record;
}

// Copies the bytes instead of linking: the fake program derives the name of its record from
// /proc/self/exe, which resolves links, so linked names would share one record and no test could
// tell which of them ran. The mode is set here because exec needs the execute bit.
void copyExecutable(const std::string& from, const std::string& to) {
    writeFile(to, readFile(from));
    chmod(to.c_str(), 0755);
}

class CommandLineProgram : public testing::Test {
protected:
    // Compiling takes far longer than copying, so it is done once for the suite and SetUp only
    // copies the result. It needs a C compiler called cc on the PATH of the test run itself, not
    // on the one that runIn builds for plov.
    static void SetUpTestSuite() {
        tools = new TempDir;
        writeFile(*tools / "fake.c", FAKE_SOURCE);
        const RunResult cc = run({"cc", "-O0", "-o", *tools / "fake", *tools / "fake.c"});
        ASSERT_EQ(cc.exitCode, 0) << cc.err;
    }
    static void TearDownTestSuite() {
        delete tools;
        tools = nullptr;
    }

    // Two copies of one program under different names: which .args file appears tells which name
    // plov chose. Both must be in place before plov is started, since most tests expect a hand-off
    // to find the default name.
    void SetUp() override {
        makeDirectories(dir / "bin");
        makeDirectories(dir / "work");
        copyExecutable(*tools / "fake", fakeArj());
        copyExecutable(*tools / "fake", otherProgram());
    }

    // The external program under its default name, found along PATH.
    std::string fakeArj() const { return dir / "bin/arjj"; }
    // plov does not look for this name by itself, so a record beside it proves that some -ma, on
    // the command line or in a variable, selected it.
    std::string otherProgram() const { return dir / "bin/other"; }

    // The argument vector the program at path received; empty when it did not run.
    static std::string recorded(const std::string& path) {
        // Reads whatever record is there, including one left by an earlier run of the same test. A
        // loop that starts plov several times has to remove the .args file after a round in which
        // the program ran; otherwise a later round that starts nothing would still seem to have
        // run it.
        return fileExists(path + ".args") ? readFile(path + ".args") : "";
    }

    // plov with the given arguments, in the work directory, with no default switches.
    RunResult plov(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& env = {}) const {
        // The program path is also argument zero, so tests of the hand-off put plovPath() first in
        // the vector they expect to be recorded.
        std::vector<std::string> argv = {plovPath()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runIn(argv, env);
    }

    // Starts any program in the work directory with an environment built from nothing. PLOV_SW,
    // ARJ_SW or a locale set in the shell that runs the tests would otherwise change banners,
    // switches and messages.
    RunResult runIn(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env) const {
        RunOptions options;
        options.cwd = dir / "work";
        options.clearEnv = true;
        // The division binds before the plus, so the value is the path of bin followed by the
        // system directories. bin comes first so that the fake program wins over an installed one;
        // the system directories stay for the shell commands that some tests start.
        options.setEnv = {{"PATH", dir / "bin" + ":/usr/bin:/bin"}, {"LC_ALL", "C"}};
        // Applied after the defaults, so a test can replace PATH or LC_ALL as well as add
        // variables. The hint tests depend on this to get rid of LC_ALL=C.
        for (const auto& [name, value] : env) options.setEnv[name] = value;
        return run(argv, options);
    }

    // Static because it outlives the single tests: created in SetUpTestSuite, deleted in
    // TearDownTestSuite, and null outside that span. The tests only read from it.
    static TempDir* tools;
    TempDir dir;
};

TempDir* CommandLineProgram::tools = nullptr;

// --- switches seen in the banner's settings line ---------------------------------------------

struct BannerCase {
    // Placed between the command a and the archive name, in this order. The order matters for
    // switches that toggle, such as -t9 followed by -t.
    std::vector<std::string> switches;
    const char* plovSw;    // null: not set
    // Compared including its newline, directly after the blank line below the banner, or after the
    // line that reports PLOV_SW when that is set.
    const char* line;
};

// The values show the rules. -md65300 is lowered to 65276, while -md65000 stays. A switch without
// a number has a value of its own (-md 26624, -jh 65534, -mf 4000), and 0 gives the default for
// -md and -jh. -m counts the other way from -mp: -m4 is level 1 and -m2 is level 5. In one
// argument j holds for what follows, so -jhm acts as -jh -jm, until a second j ends it: -jhjmd
// acts as -jh -md.
const BannerCase BANNER_CASES[] = {
    {{}, nullptr, DEFAULT_LINE},
    {{"-md65300"}, nullptr, "Pack level 7, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
    {{"-md65000"}, nullptr, "Pack level 7, huffman buffer 16000, distance 65000(too far 16000), binary type\n"},
    {{"-md"}, nullptr, "Pack level 7, huffman buffer 16000, distance 26624(too far 16000), binary type\n"},
    {{"-md0"}, nullptr, DEFAULT_LINE},
    {{"-jh0"}, nullptr, DEFAULT_LINE},
    {{"-jh"}, nullptr, "Pack level 7, huffman buffer 65534, distance 65276(too far 16000), binary type\n"},
    {{"-jh25"}, nullptr, "Pack level 7, huffman buffer 25, distance 65276(too far 16000), binary type\n"},
    {{"-mf"}, nullptr, "Pack level 7, huffman buffer 16000, distance 65276(too far 4000), binary type\n"},
    {{"-mf123"}, nullptr, "Pack level 7, huffman buffer 16000, distance 65276(too far 123), binary type\n"},
    {{"-m4"}, nullptr, "Pack level 1, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
    {{"-m2"}, nullptr, "Pack level 5, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
    {{"-m0"}, nullptr, "Pack level 0, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
    {{"-mp2"}, nullptr, "Pack level 2, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
    {{"-mp9"}, nullptr, "Pack level 9, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
    {{"-jm"}, nullptr, "Pack level 9, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
    {{"-jm1"}, nullptr, "Pack level 8, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
    {{"-t"}, nullptr, "Pack level 7, huffman buffer 16000, distance 65276(too far 16000), text type\n"},
    {{"-t1"}, nullptr, "Pack level 7, huffman buffer 16000, distance 65276(too far 16000), text type\n"},
    {{"-t9"}, nullptr, "Pack level 7, huffman buffer 16000, distance 65276(too far 16000), sound type\n"},
    {{"-t9", "-t"}, nullptr, DEFAULT_LINE},
    {{"-jhjmd"}, nullptr, "Pack level 7, huffman buffer 65534, distance 26624(too far 16000), binary type\n"},
    {{"-jhm"}, nullptr, "Pack level 9, huffman buffer 65534, distance 65276(too far 16000), binary type\n"},
    {{"-", "-r"}, nullptr, DEFAULT_LINE},
    // The command line comes after the environment, and a letter given twice is off again.
    {{}, "-md -jh30", "Pack level 7, huffman buffer 30, distance 26624(too far 16000), binary type\n"},
    {{"-md"}, "-md -jh30", "Pack level 7, huffman buffer 30, distance 65276(too far 16000), binary type\n"},
    {{"-mp3"}, "-mp5", "Pack level 3, huffman buffer 16000, distance 65276(too far 16000), binary type\n"},
};

TEST_F(CommandLineProgram, BannerShowsTheSettings) {
    for (const BannerCase& c : BANNER_CASES) {
        std::vector<std::string> args = {"a"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        args.insert(args.end(), {"arc", "..."});
        std::string trace = "plov";
        for (const std::string& a : args) trace += " " + a;
        SCOPED_TRACE(trace + (c.plovSw ? std::string(" with PLOV_SW=") + c.plovSw : ""));
        std::map<std::string, std::string> env;
        if (c.plovSw) env["PLOV_SW"] = c.plovSw;
        const RunResult r = plov(args, env);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // The order is part of the check: banner, blank line, the PLOV_SW line if there is one,
        // then the settings. Taking only the first expected.size() characters leaves open what the
        // archive work prints afterwards, and substr from 0 cannot throw on output that is too
        // short.
        std::string expected = std::string(BANNER) + "\n";
        if (c.plovSw) expected += std::string("Using environment variable: PLOV_SW=") + c.plovSw + "\n";
        expected += c.line;
        EXPECT_EQ(r.out.substr(0, expected.size()), expected);
        EXPECT_EQ(recorded(fakeArj()), "");
    }
}

TEST_F(CommandLineProgram, NoBannerWithTn) {
    const RunResult r = plov({"a", "-tn", "arc", "..."});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("PLOV/POSIX"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Pack level"), std::string::npos) << r.out;
}

// --- invalid switches -------------------------------------------------------------------------

// Each of these is outside the grammar: on the command line it sends the command line to the
// external program; in PLOV_SW it stops the run.
const char* const BAD_SWITCHES[] = {
    "-v",      "-q",       "-r1",     "-a2",     "-e2",      "-s3",     "-t2",    "-t1r",
    "-t10",    "-jh10",    "-jh1",    "-jh24",   "-md70000", "-md65535", "-mf65535",
    "-m5",     "-mp",      "-mp+",    "-mdmf",   "-mx",      "-g",      "-z",
    "-hxZZ",   "-hx.A.B",  "-hx",     "-hq",     "-jx",      "-jm2",    "-$1",    "-$ab",
    "-$a:b",   "-tix",     "-ttx",    "-tq",     "--x",      "-r99999999999", "-mp11",
};

// x is not one of plov's own commands, so plov leaves the judgement of the switch to the external
// program. The output is compared whole, which also proves that plov prints no banner before it
// hands off, and the bad switch must arrive unchanged and in its place.
TEST_F(CommandLineProgram, BadSwitchOnTheCommandLineIsHandedOff) {
    for (const char* bad : BAD_SWITCHES) {
        SCOPED_TRACE(bad);
        const std::vector<std::string> args = {"x", bad, "arc", "file"};
        const RunResult r = plov(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "fake arj ran\n");
        EXPECT_EQ(recorded(fakeArj()), joinRecord({plovPath(), "x", bad, "arc", "file"}));
        removeTree(fakeArj() + ".args");
    }
}

// With one of plov's own commands the external program would do no better: the switch is
// named, with why, and nothing is handed off.
TEST_F(CommandLineProgram, BadSwitchWithAnOwnCommandIsNamedWithWhy) {
    for (const char* command : {"a", "f", "m", "u"}) {
        for (const char* bad : BAD_SWITCHES) {
            SCOPED_TRACE(std::string(command) + " " + bad);
            const RunResult r = plov({command, bad, "arc", "file"});
            EXPECT_EQ(r.exitCode, 7);
            // The message comes after the banner and a blank line and starts with the switch as
            // typed. "Bad flag" is the wording for commands that are not plov's own when no
            // external program can be looked for, so it must not turn up here.
            EXPECT_EQ(r.out.substr(0, sizeof BANNER - 1), BANNER);
            const std::string shown = bad;
            EXPECT_NE(r.out.find("\n\n" + shown), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Bad flag"), std::string::npos) << r.out;
            EXPECT_EQ(recorded(fakeArj()), "");
        }
    }
    // The full texts, with the limits they state. These fit the accepted values in the banner
    // table: -jh0 and -jh25 pass there and -jh5 fails here; -md65300 passes and is lowered, while
    // -md70000 is above 65534 and is refused.
    const struct {
        const char* bad;
        const char* says;
    } cases[] = {
        {"-v50k", "-v50k: plov writes no multi-volume archives"},
        {"-m9", "-m9: methods are 0 to 4"},
        {"-g", "-g needs a password"},
        {"-q", "-q: plov has no such switch (plov h lists its switches)"},
        {"--verbose", "--verbose: plov takes no long switches (plov h lists its switches)"},
        {"-mp11", "-mp11: levels are 0 to 10"},
        {"-mp", "-mp needs a level (0 to 10)"},
        {"-jh5", "-jh5: the huffman buffer is 0 or at least 25"},
        {"-md70000", "-md70000: distances are 0 to 65534"},
        {"-t2", "-t2: file types are 0, 1 and 9, alone at the end of the switch"},
        {"-z", "-z needs a comment file name"},
        {"-r2", "-r2: the switch takes no number, only + or -"},
        {"-hxZZ", "-hxZZ: the extension is one '.' and a name (-hx.arj)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        // The valid -r in front shows that the message names the switch at fault and not simply
        // the first one.
        RunResult r = plov({"a", "-r", c.bad, "arc", "file"});
        EXPECT_EQ(r.exitCode, 7);
        const std::string tail = std::string("\n\n") + c.says + "\n";
        // Must be an ASSERT: if the output were shorter than the tail, the unsigned subtraction
        // below would wrap around and substr would throw instead of reporting what was printed.
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        // The same from PLOV_SW, with any command.
        r = plov({"l", "arc"}, {{"PLOV_SW", c.bad}});
        EXPECT_EQ(r.exitCode, 7);
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(recorded(fakeArj()), "");
    }
}

TEST_F(CommandLineProgram, BadSwitchInPlovSwStops) {
    for (const char* bad : BAD_SWITCHES) {
        SCOPED_TRACE(bad);
        const RunResult r = plov({"a", "arc", "file"}, {{"PLOV_SW", std::string("-r ") + bad}});
        EXPECT_EQ(r.exitCode, 7);
        const std::string shown = bad;
        EXPECT_NE(r.out.find("\n\n" + shown), std::string::npos) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_EQ(r.out.substr(0, sizeof BANNER - 1), BANNER);
        // -g is the one entry of BAD_SWITCHES with g in second place, so the echo of the variable
        // is compared literally for the rest. The index is valid because every entry has at least
        // two characters.
        if (bad[1] != 'g') {   // a password is masked there
            EXPECT_NE(r.out.find(std::string("Using environment variable: PLOV_SW=-r ") + bad +
                                 "\n"),
                      std::string::npos);
        }
        EXPECT_EQ(recorded(fakeArj()), "");
    }
}

TEST_F(CommandLineProgram, WhereTheDefaultSwitchesComeFromDecidesABadSwitch) {
    // Two things decide: whose command it is and where the bad switch stands. With x, a bad switch
    // in ARJ_SW or in a variable named by -+ leads to the hand-off; with a, it stops the run from
    // ARJ_SW as well. -+ alone goes with PLOV0_SW, and -+my_sw finds MY_SW, so the name is looked
    // up in upper case.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool handedOff;
    } cases[] = {
        {{"a", "arc"}, {{"PLOV_SW", "-v"}}, false},
        {{"a", "-+", "arc"}, {{"PLOV0_SW", "-v"}}, false},
        {{"x", "arc"}, {{"ARJ_SW", "-v"}}, true},           // ARJ's own variable: ARJ's rules
        {{"x", "-+my_sw", "arc"}, {{"MY_SW", "-v"}}, true},
        {{"x", "-+MY_SW", "arc"}, {{"MY_SW", "-v"}, {"PLOV_SW", "-r"}}, true},
        {{"a", "arc"}, {{"ARJ_SW", "-v"}}, false},          // but plov's own command is plov's
        {{"a", "arc"}, {{"PLOV_SW", "-r"}, {"ARJ_SW", "-v"}}, false},   // ARJ_SW unread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const RunResult r = plov(c.args, c.env);
        if (c.handedOff) {
            EXPECT_EQ(r.exitCode, 0);
            std::vector<std::string> argv = {plovPath()};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            EXPECT_EQ(recorded(fakeArj()), joinRecord(argv));
        } else {
            // The expected code follows from the variables that are set: ARJ_SW alone gives 7,
            // since its -v is read and refused; ARJ_SW together with PLOV_SW gives 0, since only
            // the valid -r of PLOV_SW is read; without ARJ_SW the bad switch is in plov's own
            // variable and gives 7.
            EXPECT_EQ(r.exitCode, c.env.count("ARJ_SW") && !c.env.count("PLOV_SW") ? 7
                                  : c.env.count("ARJ_SW")                        ? 0
                                                                                 : 7)
                << r.out;
            EXPECT_EQ(recorded(fakeArj()), "");
        }
        removeTree(fakeArj() + ".args");
    }
}

TEST_F(CommandLineProgram, HelpCommandIgnoresBadDefaultSwitches) {
    // The bad -v stands before -mp3 on purpose: the help still shows level 3, so reading the
    // variable goes on after a switch that is ignored rather than stopping there.
    const RunResult r = plov({"h"}, {{"PLOV_SW", "-v -mp3"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, sizeof BANNER - 1), BANNER);
    EXPECT_NE(r.out.find("-mpN"), std::string::npos);
    EXPECT_NE(r.out.find(", 3-"), std::string::npos) << r.out;   // the level from PLOV_SW
    EXPECT_EQ(recorded(fakeArj()), "");
}

// --- the hand-off -----------------------------------------------------------------------------

TEST_F(CommandLineProgram, HandOffPassesTheExactArgumentVector) {
    // Empty words, quotes, wildcards, newlines and shell operators are what a command line put
    // together for a shell would split, expand or run. They arrive intact only if the vector is
    // passed on as a vector.
    const std::vector<std::vector<std::string>> lines = {
        {"x", "arc.arj"},
        {"l", "my archive.arj", "", "\"quoted\"", "it's", "$HOME", "*", "a\nb", " ", "\t"},
        {"x", "-v", "arc", "file"},
        {"add", "arc"},
        {"", "arc"},                  // an empty command word is a bad one too
        {"xx", "-r", "--", "-v"},
        {"h", "-v"},                  // the command line's own switches are not the help's
        {"e", "-mp3", "arc", ";", "&&", "|", "`true`"},
    };
    for (const auto& args : lines) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const RunResult r = plov(args, {{"FAKE_EXIT", "3"}});
        EXPECT_EQ(r.exitCode, 3);   // the external program's verdict
        EXPECT_EQ(r.out, "fake arj ran\n");
        std::vector<std::string> argv = {plovPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(recorded(fakeArj()), joinRecord(argv));
        removeTree(fakeArj() + ".args");
    }
}

TEST_F(CommandLineProgram, ArgumentZeroIsTheNameThePlovWasStartedUnder) {
    const std::string link = dir / "bin/my-plov";
    ASSERT_EQ(symlink(plovPath().c_str(), link.c_str()), 0);
    const RunResult r = runIn({link, "x", "arc"}, {});
    EXPECT_EQ(r.exitCode, 0);
    // The path of the link is expected and not plovPath(): the name plov was started under is
    // handed on as it is, not replaced by the file the link leads to.
    EXPECT_EQ(recorded(fakeArj()), joinRecord({link, "x", "arc"}));
}

TEST_F(CommandLineProgram, WhichExternalProgramRuns) {
    const std::string other = otherProgram();
    // -ma on the command line is collected before anything is judged, so it counts even after a
    // bad -v. In a variable the switches are applied in turn: in "-v -ma..." the hand-off happens
    // at -v, before the name is read. An unknown command such as add is handed off before PLOV_SW
    // is looked at. When otherRuns is false, either arjj ran or nothing did.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool otherRuns;
    } cases[] = {
        {{"x", "-ma" + other, "arc"}, {}, true},
        {{"x", "-v", "-ma" + other, "arc"}, {}, true},   // -ma is taken before anything else
        {{"x", "arc", "-maother"}, {}, true},            // a bare name along PATH
        {{"x", "arc"}, {{"PLOV_SW", "-ma" + other}}, true},
        {{"x", "arc"}, {{"ARJ_SW", "-ma" + other + " -v"}}, true},
        {{"x", "arc"}, {{"ARJ_SW", "-v -ma" + other}}, false},   // not yet applied at -v
        {{"add", "arc"}, {{"PLOV_SW", "-ma" + other}}, false},   // before the environment
        {{"x", "-ma" + other, "-mafake-not-here", "arc"}, {}, false},
    };
    for (const auto& c : cases) {
        const std::string third = c.args.size() > 2 ? c.args[2] : "";
        SCOPED_TRACE(c.args[1] + " " + third);
        const RunResult r = plov(c.args, c.env);
        // In the last case the second -ma replaces the first, and its program does not exist: plov
        // reports 6 and does not fall back to the earlier name, although that one could run.
        EXPECT_EQ(r.exitCode, third == "-mafake-not-here" ? 6 : 0) << r.out;
        std::vector<std::string> argv = {plovPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(recorded(other), c.otherRuns ? joinRecord(argv) : "");
        removeTree(other + ".args");
        removeTree(fakeArj() + ".args");
    }
}

TEST_F(CommandLineProgram, ProgramWithADirectoryIsTakenAsItStands) {
    // A name with a slash is not searched along PATH. It is relative to the current directory,
    // work, from where ../bin/other reaches the copy made in SetUp.
    const RunResult r = plov({"x", "-ma../bin/other", "arc"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(recorded(otherProgram()), joinRecord({plovPath(), "x", "-ma../bin/other", "arc"}));
}

TEST_F(CommandLineProgram, BareNameIsFoundBesideTheRunningPlovButNotInTheCurrentDirectory) {
    // The PATH used below includes the system directories, so an arjj installed there would be
    // found and the not-found part could not be staged.
    if (fileExists("/usr/bin/arjj") || fileExists("/bin/arjj"))
        GTEST_SKIP() << "an arjj is installed on the system PATH";
    // A copy of plov alone in its directory, and the program it looks for in the current one.
    makeDirectories(dir / "alone");
    copyExecutable(plovPath(), dir / "alone/plov");
    // The decoy: a program with the right name that would run and leave a record if plov ever
    // looked in the current directory.
    copyExecutable(*tools / "fake", dir / "work/arjj");
    // runIn is not used here because it puts bin, which holds a fake arjj, at the front of PATH.
    RunOptions options;
    options.cwd = dir / "work";
    options.clearEnv = true;
    // Empty entries of PATH do not stand for the current directory either. Not found: one
    // line says what is missing (no banner, no settings line), and the exit code says so.
    for (const char* path : {"/usr/bin:/bin", "::/usr/bin:/bin:"}) {
        SCOPED_TRACE(path);
        options.setEnv = {{"PATH", path}, {"LC_ALL", "C"}};
        const RunResult r = run({dir / "alone/plov", "l", "arc"}, options);
        EXPECT_EQ(r.exitCode, 6);
        EXPECT_EQ(r.out, "plov l needs arjj, which was found neither beside plov nor on PATH\n");
        EXPECT_EQ(recorded(dir / "work/arjj"), "");
    }

    copyExecutable(*tools / "fake", dir / "alone/arjj");
    // options still holds the last PATH of the loop, which does not lead to any arjj, so this run
    // can find the program only beside plov.
    RunResult r = run({dir / "alone/plov", "x", "arc"}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(recorded(dir / "alone/arjj"), joinRecord({dir / "alone/plov", "x", "arc"}));

    // Found, but not a program the system can start: said, and not taken for success.
    writeFile(dir / "alone/arjj", "neither a script nor a program\n");
    // The execute bit is set, so the file passes as a program when it is looked up, and the
    // failure comes from starting it. Falling back to a shell for such a file, as execvp does,
    // would run its text as a script and give a different message and code.
    chmod((dir / "alone/arjj").c_str(), 0755);
    r = run({dir / "alone/plov", "t", "arc"}, options);
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_EQ(r.out, "plov could not start " + dir / "alone/arjj" + "\n");
}

TEST_F(CommandLineProgram, ExternalProgramNotFound) {
    // Used for bare names, which are searched for in both places. A name with a directory is tried
    // in one place, so its message just says "which was not found".
    const char* const NOT_FOUND = "which was found neither beside plov nor on PATH";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string tail;
    } cases[] = {
        // A command for the external program: 6, as for a file that cannot be opened.
        {{"xx", "-mafoo.exe", "arc"}, 6, std::string("plov xx needs foo.exe, ") + NOT_FOUND + "\n"},
        {{"x", "-ma/no/such/dir/arj", "arc"}, 6, "plov x needs /no/such/dir/arj, which was not found\n"},
        {{"e", "-i", "-mafoo", "arc"}, 6, std::string("plov e needs foo, ") + NOT_FOUND + "\n"},
        // A switch plov does not take, with one of plov's commands: the switch is at fault.
        {{"a", "-v", "-mafoo.exe", "arc"}, 7, "\n-v: plov writes no multi-volume archives\n"},
        // -ma with no name: no program to look for, only the pending message.
        {{"x", "-v", "-ma", "arc"}, 7, "\nBad flag: -v\n"},
        {{"z", "-ma", "arc"}, 7, "\nBad command: z\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult r = plov(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Two forms of output. A missing program gives its one line and nothing else, so the whole
        // output is compared. The cases with code 7 print the banner first, so there the start and
        // the end are checked separately.
        if (c.exitCode == 6 || c.tail[0] != '\n') {
            EXPECT_EQ(r.out, c.tail);   // the one line alone
            continue;
        }
        EXPECT_EQ(r.out.substr(0, sizeof BANNER - 1), BANNER);
        ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << r.out;
    }
}

// --- a run without command --------------------------------------------------------------------

const char HINT_UTF8[] =
    "\nИспользуйте команду \"plov(arj) h\" для получения подсказки по PLOV\n";
// For any language other than Russian: the table below expects it for de_DE as well as for C.
const char HINT_ENGLISH[] = "\nUse the command \"plov(arj) h\" to get help on PLOV\n";
// Expected for a Russian locale whose character set is not UTF-8. The bytes are written as escapes
// because the source itself holds UTF-8 text. A hex escape takes in all hex digits that follow it,
// so after an escape there must be another escape, a space or the end of the literal.
const char HINT_CP866[] =
    "\n\x88\xE1\xAF\xAE\xAB\xEC\xA7\xE3\xA9\xE2\xA5 \xAA\xAE\xAC\xA0\xAD\xA4\xE3 \"plov(arj) h\" "
    "\xA4\xAB\xEF \xAF\xAE\xAB\xE3\xE7\xA5\xAD\xA8\xEF \xAF\xAE\xA4\xE1\xAA\xA0\xA7\xAA\xA8 "
    "\xAF\xAE PLOV\n";

TEST_F(CommandLineProgram, RunWithoutCommandRunsTheExternalProgramThenTheHint) {
    const struct {
        std::vector<std::string> args;
        const char* locale;
        const char* hint;
    } cases[] = {
        {{}, "ru_RU", HINT_CP866},
        {{}, "ru_RU.UTF-8", HINT_UTF8},
        {{"-r", "-k"}, "ru_RU", HINT_CP866},
        {{}, "C", HINT_ENGLISH},
        {{}, "de_DE.UTF-8", HINT_ENGLISH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.args.size()));
        // The language from LC_MESSAGES; the character set from LC_CTYPE.
        const bool utf8 = std::string(c.locale).find("UTF-8") != std::string::npos;
        // LC_ALL is emptied because plov() sets it to C, and a value there would override the
        // other locale variables; an empty one counts as not set. LANG names another language to
        // show that LC_MESSAGES goes before it.
        const RunResult r = plov(c.args, {{"LC_ALL", ""},
                                          {"LANG", "en_US"},
                                          {"LC_MESSAGES", c.locale},
                                          {"LC_CTYPE", utf8 ? "C.UTF-8" : "C"},
                                          {"FAKE_EXIT", "4"}});
        // FAKE_EXIT is 4, yet plov ends with 0: without a command the verdict of the external
        // program is dropped, unlike in a hand-off, where it becomes plov's own.
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, std::string("fake arj ran\n") + c.hint);
        std::vector<std::string> argv = {plovPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(recorded(fakeArj()), joinRecord(argv));
        removeTree(fakeArj() + ".args");
    }
}

TEST_F(CommandLineProgram, RunWithoutCommandWithoutTheProgramStillHints) {
    // No message about the missing program appears; the hint is the whole output and the code
    // stays 0. The locale ru names no character set, so the hint comes in the bytes of HINT_CP866.
    const RunResult r = plov({"-mano-such-program"}, {{"LC_ALL", "ru"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, HINT_CP866);
}

// Unlike -r or -k without a command, which start the external program, -h is answered by plov
// itself, as the empty record shows.
TEST_F(CommandLineProgram, HelpSwitchWithoutCommandShowsHelp) {
    const RunResult r = plov({"-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, sizeof BANNER - 1), BANNER);
    EXPECT_NE(r.out.find("-mpN"), std::string::npos);
    EXPECT_EQ(recorded(fakeArj()), "");
}

// --- names ------------------------------------------------------------------------------------

TEST_F(CommandLineProgram, ArgumentsBeginningWithASlashAreNames) {
    writeFile(dir / "docs/a.txt", "hello");
    writeFile(dir / "docs/sub/b.txt", "world");
    writeFile(dir / "top.txt", "top");
    // The space after the name makes the match end where the name ends, so a longer name that
    // begins the same way is not taken for it.
    const auto adds = [](const RunResult& r, const std::string& name) {
        return r.out.find("Adding    " + name + " ") != std::string::npos;
    };
    // Right after the archive, a trailing '/' makes the base directory: its files, no tree.
    RunResult r = plov({"a", dir / "x.arj", dir / "docs/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Creating archive  : " + dir / "x.arj\n"), std::string::npos) << r.out;
    EXPECT_TRUE(adds(r, dir / "docs/a.txt")) << r.out;
    EXPECT_FALSE(adds(r, dir / "docs/sub/b.txt")) << r.out;
    EXPECT_TRUE(fileExists(dir / "x.arj"));
    // Later, it selects the whole tree.
    r = plov({"a", dir / "y", dir / "top.txt", dir / "docs/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The archive was given as y: .arj is added to a name without an extension, also when the name
    // is a full path.
    EXPECT_NE(r.out.find("Creating archive  : " + dir / "y.arj\n"), std::string::npos) << r.out;
    EXPECT_TRUE(adds(r, dir / "top.txt")) << r.out;
    EXPECT_TRUE(adds(r, dir / "docs/a.txt")) << r.out;
    EXPECT_TRUE(adds(r, dir / "docs/sub/b.txt")) << r.out;
    EXPECT_NE(r.out.find("    3 file(s)\n"), std::string::npos) << r.out;
    EXPECT_EQ(recorded(fakeArj()), "");
}

TEST_F(CommandLineProgram, SwitchLikeNamesAfterTheDoubleDash) {
    // Both names would be read as switches without the double dash, and -v is even one that plov
    // refuses, so the run succeeds only if reading switches stops at --.
    writeFile(dir / "work/-name", "n");
    writeFile(dir / "work/-v", "v");
    const RunResult r = plov({"a", "arc", "--", "-name", "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Adding    -name "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Adding    -v "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    2 file(s)\n"), std::string::npos) << r.out;
    EXPECT_EQ(recorded(fakeArj()), "");
}

// --- errors of the command line ---------------------------------------------------------------

TEST_F(CommandLineProgram, CommandLineErrors) {
    writeFile(dir / "work/self.cfg", "a -r self.cfg\n");
    writeFile(dir / "work/ok.cfg", "a -r\n");
    const std::string longName(300, 'n');
    // ok.cfg before missing.cfg shows that reading goes on after a good switch file. self.cfg
    // names itself and LOOP_SW refers to itself, so both would recurse without end but for a limit
    // on nesting; the message gives the variable in upper case even though it was written loop_sw.
    // /proc/self/mem can be opened, but reading it from address 0 fails, which gives 2 instead of
    // the 6 for a file that cannot be opened.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int exitCode;
        std::string tail;
    } cases[] = {
        {{"a"}, {}, 7, "\nArchive name argument missing\n"},
        {{"m", "-r", "--"}, {}, 7, "\nArchive name argument missing\n"},
        {{"a", "", "file"}, {}, 7, "\nArchive name argument missing\n"},
        {{"a", "arc"}, {{"PLOV_SW", "missing.cfg"}}, 6, "\nCan't open missing.cfg: No such file or directory\n"},
        {{"a", "arc"}, {{"PLOV_SW", "ok.cfg missing.cfg"}}, 6, "\nCan't open missing.cfg: No such file or directory\n"},
        {{"a", "arc"}, {{"PLOV_SW", "/proc/self/mem"}}, 2,   // opens, but cannot be read
         "\nCan't read file or unexpected end of file\n"},
        {{"a", "arc"}, {{"PLOV_SW", "self.cfg"}}, 7,
         "\nSwitch files or variables nested too deeply: self.cfg\n"},
        {{"a", "arc"}, {{"PLOV_SW", "-+LOOP_SW"}, {"LOOP_SW", "-r -+loop_sw"}}, 7,
         "\nSwitch files or variables nested too deeply: LOOP_SW\n"},
        {{"a", longName}, {}, 7, "\nName too long: " + longName + "\n"},
        {{"a", std::string(248, 'n')}, {}, 7, "\nName too long: " + std::string(248, 'n') + "\n"},
        {{"a", "arc", longName + "/"}, {}, 7, "\nName too long: " + longName + "/\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const RunResult r = plov(c.args, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_EQ(r.out.substr(0, sizeof BANNER - 1), BANNER);
        ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << r.out;
        EXPECT_EQ(recorded(fakeArj()), "");
    }
}

TEST_F(CommandLineProgram, SwitchFileLargerThanTheMemory) {
    const std::string big = dir / "work/big.cfg";
    writeFile(big, "");
    // 400 << 20 is 419,430,400 bytes, about twice the address space allowed below: ulimit -v
    // counts in units of 1024 bytes, so 200000 is 204,800,000 bytes. Loading the file has to fail
    // however much memory the machine has.
    ASSERT_EQ(truncate(big.c_str(), 400 << 20), 0);   // sparse: takes no room on the disk
    // The limit is set in the shell, which then becomes plov through exec, so the test process
    // itself is not limited. The path comes in as $0 and in quotes, so it needs no escaping inside
    // the script.
    const RunResult r = runIn({"/bin/sh", "-c", "ulimit -v 200000 && exec \"$0\" a arc", plovPath()},
                              {{"PLOV_SW", "big.cfg"}});
    EXPECT_EQ(r.exitCode, 8) << r.out;
    const std::string tail = "\nMemory exhausted when processing: big.cfg\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(CommandLineProgram, StartCommandRunsBeforeTheArchiveWork) {
    // The rest of the argument after -hc is one shell command line, with its spaces and semicolon.
    // The comparison below wants "started" straight after the settings line, so plov's own output
    // has to be written out before the command runs.
    const RunResult r = plov({"a", "-hcecho started; touch marker", "arc", "..."});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fileExists(dir / "work/marker"));
    const std::string start = std::string(BANNER) + "\n" + DEFAULT_LINE + "started\n";
    EXPECT_EQ(r.out.substr(0, start.size()), start);
}

TEST_F(CommandLineProgram, StartCommandFailingDoesNotStopTheRun) {
    const RunResult r = plov({"a", "-hcexit 5", "arc", "..."});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(CommandLineProgram, PasswordIsNotShown) {
    RunResult r = plov({"a", "-gs3cr3t", "arc", "..."}, {{"PLOV_SW", "-gp4ss"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("p4ss"), std::string::npos) << r.out;

    // Nor in the message about a switch that went wrong before or after its password.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* tail;
    } cases[] = {
        {{"a", "arc"}, {{"PLOV_SW", "-r1gp4ss"}}, "\n-r1g***: "},
        {{"a", "arc"}, {{"PLOV_SW", "-jgp4ss"}}, "\n-jg***: "},
        {{"a", "-r1gp4ss", "-mafoo", "arc"}, {}, "\n-r1g***: "},
        {{"-r1gp4ss", "-mafoo"}, {}, "Bad flag: -r1g*** ("},   // foo was not found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        r = plov(c.args, c.env);
        EXPECT_EQ(r.exitCode, 7);
        EXPECT_EQ(r.out.find("p4ss"), std::string::npos) << r.out;
        // Searched for anywhere in the output and not at its end, because the explanation that
        // follows the masked switch is not part of these cases.
        EXPECT_NE(r.out.find(c.tail), std::string::npos) << r.out;
    }
}

}  // namespace
