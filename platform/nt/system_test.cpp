// platform/nt/system_test.cpp - the hand-off on Windows: the child's argument vector is ours
// byte for byte, its exit code comes back, and a bare program name is never looked up in the
// current directory; console control events end the run at its next poll.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/nt/nt_io.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

std::string besideTests(const char* name) { return std::string(programDirectory()) + "\\" + name; }

// What record_args wrote: one argument a line, as its length and its bytes.
std::vector<std::string> recorded(const std::string& text) {
    std::vector<std::string> args;
    size_t at = 0;
    while (at < text.size()) {
        const size_t colon = text.find(':', at);
        const size_t length = std::stoul(text.substr(at, colon - at));
        args.push_back(text.substr(colon + 1, length));
        at = colon + 1 + length + 1;
    }
    return args;
}

TEST(HandOff, TheChildsArgumentsAreOursByteForByte) {
    TempDir dir;
    const std::string out = dir / "args.txt";
    _putenv_s("RECORD_ARGS_OUT", out.c_str());
    _putenv_s("RECORD_ARGS_EXIT", "3");
    const std::vector<std::string> cases[] = {
        {"plain", "x", "archive.arj"},
        {"with space", "a b  c", " lead", "trail "},
        {"", "empty before and after", ""},
        {"quote\"inside", "\"", "\"\"", "\"quoted\""},
        {"trailing\\", "two\\\\", "with space\\", "C:\\dir with space\\"},
        {"back\\\"quote", "back\\\\\"quote", "\\\\server\\share\\x"},
        {"tab\there", "new\nline", "*.txt", "?", "a&b|c<d>e^f%PATH%"},
        {"-g\"secret pass\\\"", "/switch", "--"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::vector<std::string> argv = {"ARJJ.EXE"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        SCOPED_TRACE(argv[1]);
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        DeleteFileA(out.c_str());
        EXPECT_EQ(runProgram(besideTests("record_args.exe").c_str(), pointers.data()), 3);
        EXPECT_EQ(recorded(readFile(out)), argv);
    }
    _putenv_s("RECORD_ARGS_OUT", "");
    _putenv_s("RECORD_ARGS_EXIT", "");
}

TEST(HandOff, AProgramThatCannotStartIsMinusOne) {
    char* const argv[] = {const_cast<char*>("x"), nullptr};
    TempDir dir;
    EXPECT_EQ(runProgram((dir / "missing.exe").c_str(), argv), -1);
    writeFile(dir / "not a program.exe", "just text");
    EXPECT_EQ(runProgram((dir / "not a program.exe").c_str(), argv), -1);
}

TEST(ProgramSearch, BareNamesNeverComeFromTheCurrentDirectory) {
    TempDir cwd, onPath;
    char before[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(sizeof before, before), 0u);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    ASSERT_TRUE(SetCurrentDirectoryA(cwd.path().c_str()));
    writeFile(cwd / "PLANTED.EXE", "planted");
    writeFile(cwd / "BOTH.EXE", "planted");
    writeFile(onPath / "BOTH.EXE", "meant");
    writeFile(onPath / "ONPATH.EXE", "meant");
    _putenv_s("PATH", (std::string(".;;") + onPath.path() + ";" + oldPath).c_str());
    char found[MAX_PATH];
    EXPECT_FALSE(findProgram("PLANTED.EXE", found, sizeof found));   // not even through "." or ""
    EXPECT_FALSE(findProgram("planted", found, sizeof found));
    ASSERT_TRUE(findProgram("BOTH.EXE", found, sizeof found));
    EXPECT_EQ(readFile(found), "meant");
    ASSERT_TRUE(findProgram("onpath", found, sizeof found));       // ".EXE" added
    EXPECT_EQ(readFile(found), "meant");
    // A name with a directory is taken as it stands, the current one included.
    EXPECT_TRUE(findProgram(".\\PLANTED.EXE", found, sizeof found));
    // The directory of the running program comes first.
    ASSERT_TRUE(findProgram("record_args", found, sizeof found));
    EXPECT_EQ(std::string(found), besideTests("record_args.EXE"));
    _putenv_s("PATH", oldPath.c_str());
    SetCurrentDirectoryA(before);
}

// The console control handler runs on a thread the system starts and only records the event;
// the run's own thread ends the run at its next poll: Ctrl+C and Ctrl+Break as a break, the
// close, logoff and shutdown events as a termination. (A console close cannot be sent to a
// process from outside: the handler is called here as the system calls it. Ctrl+C itself is
// sent by the program tests, on a console.)
int breakStops = 0;
int terminateStops = 0;
void countBreak() { ++breakStops; }
void countTerminate() { ++terminateStops; }

TEST(ControlEvents, AreOnlyRecordedUntilTheRunPolls) {
    installSignalHandlers(countBreak, countTerminate);
    struct Case { DWORD event; int breaks; int terminations; };
    const Case cases[] = {{CTRL_C_EVENT, 1, 0},     {CTRL_BREAK_EVENT, 1, 0},   {CTRL_CLOSE_EVENT, 0, 1},
                          {CTRL_LOGOFF_EVENT, 0, 1}, {CTRL_SHUTDOWN_EVENT, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        breakStops = terminateStops = 0;
        std::atomic<bool> returned{false};
        BOOL handled = FALSE;
        std::thread system([&] {
            handled = nt_io::controlEventHandler(c.event);
            returned = true;
        });
        if (c.breaks) {   // a break is recorded at once and the handler returns
            system.join();
            EXPECT_EQ(breakStops + terminateStops, 0) << "the handler thread ran the stop itself";
        }
        for (int i = 0; i < 500 && breakStops + terminateStops == 0; ++i) {
            pollSignals();
            if (breakStops + terminateStops == 0) Sleep(10);
        }
        EXPECT_EQ(breakStops, c.breaks);
        EXPECT_EQ(terminateStops, c.terminations);
        if (system.joinable()) system.join();   // a termination waits for the stop, then returns
        EXPECT_TRUE(returned);
        EXPECT_TRUE(handled);
        pollSignals();   // one event, one stop
        EXPECT_EQ(breakStops + terminateStops, 1);
    }
    EXPECT_FALSE(nt_io::controlEventHandler(0x7F)) << "an unknown event goes to the next handler";
    pollSignals();
    EXPECT_EQ(breakStops + terminateStops, 1);
    installSignalHandlers(nullptr, nullptr);
}

}  // namespace
