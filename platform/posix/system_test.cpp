// platform/posix/system_test.cpp - program search, process start without a shell, the command
// interpreter and the directory of the running program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

void writeProgram(const std::string& path) {
    // An empty script is enough: findProgram checks for a regular file with execute permission and
    // never runs it.
    writeFile(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0755);
}

// Sets PATH for one test and puts it back.
class WithPath : public testing::Test {
protected:
    void SetUp() override {
        const char* path = getenv("PATH");
        saved = path ? path : "";
    }
    // Runs after a failed ASSERT as well, so a changed PATH does not reach later tests.
    void TearDown() override { setenv("PATH", saved.c_str(), 1); }
    std::string saved;
};

using FindProgram = WithPath;

TEST_F(FindProgram, NameWithSlashPathThenOwnDirectoryNeverTheCurrentOne) {
    TempDir dir;
    writeProgram(dir / "bin1/tool");
    writeProgram(dir / "bin2/tool");
    writeProgram(dir / "bin2/other");
    writeProgram(dir / "cwd/planted");
    writeFile(dir / "bin1/plain", "not a program");
    char found[4096];

    setenv("PATH", ((dir / "bin1") + ":" + (dir / "bin2")).c_str(), 1);
    ASSERT_TRUE(findProgram("tool", found, sizeof found));
    EXPECT_EQ(std::string(found), dir / "bin1/tool");                 // first PATH entry wins
    ASSERT_TRUE(findProgram("other", found, sizeof found));
    EXPECT_EQ(std::string(found), dir / "bin2/other");
    EXPECT_FALSE(findProgram("plain", found, sizeof found));          // not executable
    // "/bin1/tool" alone is longer than 8 bytes. The first match ends the search even when it does
    // not fit, so bin2/tool is not tried.
    EXPECT_FALSE(findProgram("tool", found, 8));                      // does not fit

    // A name holding '/' is taken as it stands.
    ASSERT_TRUE(findProgram((dir / "bin2/tool").c_str(), found, sizeof found));
    EXPECT_EQ(std::string(found), dir / "bin2/tool");
    EXPECT_FALSE(findProgram((dir / "bin1/missing").c_str(), found, sizeof found));

    // The current directory is not searched, not even through empty PATH elements.
    char cwd[4096];
    ASSERT_TRUE(currentDirectory(cwd, sizeof cwd));
    ASSERT_EQ(chdir((dir / "cwd").c_str()), 0);
    // Splits into two empty elements, bin1 and a last empty one, so an empty element is met both
    // before and after a real directory.
    setenv("PATH", ("::" + (dir / "bin1") + ":").c_str(), 1);
    // Kept in a variable and checked only after the working directory is back, since chdir affects
    // the whole process.
    const bool planted = findProgram("planted", found, sizeof found);
    ASSERT_TRUE(findProgram("./planted", found, sizeof found));       // unless asked for
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(planted);

    // The directory of the running program comes after PATH.
    const char* own = programDirectory();
    ASSERT_NE(own, nullptr);
    char self[4096];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const std::string selfPath(self);
    EXPECT_EQ(std::string(own), selfPath.substr(0, selfPath.rfind('/')));
    // With nothing to be found along PATH, only the fallback to the program's own directory can
    // succeed.
    setenv("PATH", "/nonexistent", 1);
    const std::string selfName = selfPath.substr(selfPath.rfind('/') + 1);
    ASSERT_TRUE(findProgram(selfName.c_str(), found, sizeof found));
    EXPECT_EQ(std::string(found), selfPath);
}

// The shell prints its own command line from /proc, where a NUL ends each argument; tr turns these
// into newlines. The script's $0 is "sh" and $1 is the output file. Every argument, even the empty
// last one, must therefore come back as a line of its own.
TEST(RunProgram, ArgumentsArriveUnchangedAndTheExitCodeReturns) {
    TempDir dir;
    const std::string out = dir / "args";
    // argv[0] is given freely; the others carry what a shell would have taken apart.
    std::vector<std::string> args = {
        "called-as", "-c", "tr '\\0' '\\n' < /proc/$$/cmdline > \"$1\"; exit 3", "sh", out,
        "a b", "*", "$HOME", "'q' \"d\"", ""};
    // The pointers lead into the strings of args, which must stay unchanged until the program has
    // run.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(runProgram("/bin/sh", argv.data()), 3);
    std::string expected;
    for (const std::string& a : args) expected += a + "\n";
    EXPECT_EQ(readFile(out), expected);

    char name[] = "x";
    char* const none[] = {name, nullptr};
    // A program that can't be started gives -1, which no exit code (0 to 255) can be mistaken for.
    EXPECT_EQ(runProgram((dir / "missing").c_str(), none), -1);

    std::string killer = "kill -9 $$";
    char dashC[] = "-c";
    char* const killed[] = {name, dashC, killer.data(), nullptr};
    // The shell kills itself, so there is no exit code; waitForChild reports 128 plus the signal
    // number, here 137.
    EXPECT_EQ(runProgram("/bin/sh", killed), 128 + 9);
}

TEST(RunCommandInterpreter, RunsTheTextThroughTheShell) {
    TempDir dir;
    const std::string command = "cd '" + dir.path() + "' && echo hi > made; exit 4";
    // The command needs a real shell: quoting, &&, a redirection and exit all have to be
    // interpreted.
    EXPECT_EQ(runCommandInterpreter(command.c_str()), 4);
    EXPECT_EQ(readFile(dir / "made"), "hi\n");
    EXPECT_EQ(runCommandInterpreter("true"), 0);
}

TEST(Environment, VariablesAndCurrentDirectory) {
    setenv("PLOV_TEST_VARIABLE", "value 1", 1);
    ASSERT_NE(getEnvironment("PLOV_TEST_VARIABLE"), nullptr);
    EXPECT_STREQ(getEnvironment("PLOV_TEST_VARIABLE"), "value 1");
    unsetenv("PLOV_TEST_VARIABLE");
    EXPECT_EQ(getEnvironment("PLOV_TEST_VARIABLE"), nullptr);
    // Two bytes hold only "/" and its terminator, so the call fails in any directory but the root.
    char small[2];
    EXPECT_FALSE(currentDirectory(small, sizeof small));
}

}  // namespace

namespace {

// One platform operation that must notice a recorded signal; name labels a failure in the test
// output.
struct PollPoint {
    const char* name;
    void (*operation)(const std::string& dir);
};

// The file is made before the read under test. The :: picks the platform's readFile over the test
// helper of the same name imported above.
void readData(const std::string& dir) {
    writeFile(dir + "/f", "data");
    const int h = openFileForReading((dir + "/f").c_str(), false);
    char buffer[4];
    ::readFile(h, buffer, sizeof buffer);
}

// Covers both the write and the close, so the test does not depend on which of them hands the byte
// to the system.
void writeData(const std::string& dir) {
    PlatformStream* s = openStream((dir + "/w").c_str(), "wb");
    writeStream(s, "x", 1);
    closeStream(s);
}

// The returned search is dropped: the stop is expected to end the process inside findFirst.
void searchDirectory(const std::string& dir) {
    DirEntry e{};
    findFirst((dir + "/*.*").c_str(), 0x37, e);
}

// The handler only records the signal, so raise returns and the operation has to poll it. Without
// a poll the child would reach _exit(0) and fail the expectation.
TEST(Signals, TheStopRunsAtTheNextReadWriteOrSearchStep) {
    const PollPoint points[] = {{"read", readData}, {"write", writeData}, {"search", searchDirectory}};
    struct Case { int signalNumber; int exitCode; };
    // The two exit codes tell the callbacks apart: SIGINT must run the break stop (40), SIGTERM
    // the terminate stop (41).
    const Case cases[] = {{SIGINT, 40}, {SIGTERM, 41}};
    for (const PollPoint& point : points) {
        for (const Case& c : cases) {
            SCOPED_TRACE(point.name);
            TempDir dir;
            // Each of the six combinations runs in a child process, so neither the handlers nor
            // the exit touch the test runner.
            EXPECT_EXIT(
                {
                    installSignalHandlers([] { _exit(40); }, [] { _exit(41); });
                    raise(c.signalNumber);
                    point.operation(dir.path());
                    _exit(0);
                },
                testing::ExitedWithCode(c.exitCode), "");
        }
    }
}

}  // namespace
