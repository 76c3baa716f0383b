// base/messages_test.cpp - the banner block, the fatal stop and its exit-code rule, the
// non-fatal count, the internal error and allocation failures.
#include "base/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "front/banner.h"
#include "front/run_settings.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

const std::string BANNER = std::string(profile::banner) + "\n";
const std::string SETTINGS_LINE =
    "Pack level 7, huffman buffer 16000, distance 65276(too far 16000), binary type\n";

// The values of a run as the banner shows them, and the banner in front of errors as the
// start-up installs it.
void setRunDefaults() {
    bannerPrinter = printBanner;
    settings.packLevel = 7;
    settings.huffmanBuffer = 16000;
    settings.maxDistance = 65276;
    settings.farDistance = 16000;
}

// Runs body in a child process whose standard output goes to a file; expects it to end with
// exitCode and returns what it printed.
std::string outputOfExit(const std::function<void()>& body, int exitCode,
                         const char* stderrPattern = "") {
    TempDir dir;
    const std::string path = dir / "stdout";
    EXPECT_EXIT(
        {
            if (!freopen(path.c_str(), "wb", stdout)) abort();
            body();
            exit(99);   // body was meant not to return
        },
        testing::ExitedWithCode(exitCode), stderrPattern);
    return testing_support::fileExists(path) ? testing_support::readFile(path) : "";
}

TEST(FatalError, ExitsWithTheLargerOfItsCodeAndTheWorstReported) {
    struct Case { int worst; int code; int exitCode; };
    const Case cases[] = {{0, 2, 2}, {7, 5, 7}, {3, 9, 9}, {0, 1, 1}, {7, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.worst) + "/" + std::to_string(c.code));
        const std::string out = outputOfExit(
            [&] {
                setRunDefaults();
                worstError = c.worst;
                fatalError(c.code, "Can't open %s", "x.arj");
            },
            c.exitCode);
        EXPECT_EQ(out, BANNER + SETTINGS_LINE + "\nCan't open x.arj\n");
    }
}

int cleanupRuns = 0;

TEST(FatalError, CleanupRunsOnceAndAFailureInsideItExitsAtOnce) {
    const std::string out = outputOfExit(
        [] {
            setRunDefaults();
            worstError = 3;
            fatalCleanup = [] {
                ++cleanupRuns;
                printf("cleanup %d\n", cleanupRuns);
                fatalError(EXIT_WRITE_ERROR, "Can't write file. Disk full?");
            };
            fatalError(EXIT_FATAL, "Bad header");
        },
        EXIT_WRITE_ERROR);
    EXPECT_EQ(out, BANNER + SETTINGS_LINE + "\nBad header\ncleanup 1\n");

    // The second stop keeps the worst code when that is larger than its own.
    const std::string second = outputOfExit(
        [] {
            worstError = 7;
            fatalCleanup = [] { fatalError(EXIT_WRITE_ERROR, "Can't write file. Disk full?"); };
            fatalError(EXIT_FATAL, "Bad header");
        },
        EXIT_USER_ERROR);
    EXPECT_EQ(second.find("Disk full"), std::string::npos);
}

TEST(FatalError, BannerBlockComesOnceAndNotAtAllWithNoBanner) {
    const std::string out = outputOfExit(
        [] {
            setRunDefaults();
            settings.fileTypeSwitch = 9;
            printBanner();
            reportError(EXIT_USER_ERROR, "Can't add archive %s to itself", "a.arj");
            fatalError(EXIT_WRITE_ERROR, "Can't write file. Disk full?");
        },
        EXIT_USER_ERROR);
    EXPECT_EQ(out, BANNER +
                       "Pack level 7, huffman buffer 16000, distance 65276(too far 16000), sound type\n"
                       "\nCan't add archive a.arj to itself\n"
                       "\nCan't write file. Disk full?\n");

    const std::string quiet = outputOfExit(
        [] {
            settings.noBanner = -1;
            fatalError(EXIT_FATAL, "Break signaled!");
        },
        EXIT_FATAL);
    EXPECT_EQ(quiet, "\nBreak signaled!\n");
}

// A stop handed up by a lower layer ends the run as fatalError would have where it arose: the
// same console text and code, through stopFor or, in a driver that returns its code, endRun.
TEST(RunStop, EndsTheRunAsTheDirectStopWouldHave) {
    const std::string longName(700, 'n');   // longer than any fixed message buffer
    const std::string direct = outputOfExit(
        [&] {
            setRunDefaults();
            worstError = 3;
            fatalCleanup = [] { printf("cleanup\n"); };
            fatalError(EXIT_CANT_OPEN, "Can't open %s: %s", longName.c_str(), "No such file");
        },
        EXIT_CANT_OPEN);
    EXPECT_EQ(direct, BANNER + SETTINGS_LINE + "\nCan't open " + longName + ": No such file\ncleanup\n");
    const std::string handed = outputOfExit(
        [&] {
            setRunDefaults();
            worstError = 3;
            fatalCleanup = [] { printf("cleanup\n"); };
            stopFor(runStop(EXIT_CANT_OPEN, "Can't open %s: %s", longName.c_str(), "No such file"));
        },
        EXIT_CANT_OPEN);
    EXPECT_EQ(handed, direct);
    const std::string returned = outputOfExit(
        [&] {
            setRunDefaults();
            worstError = 3;
            fatalCleanup = [] { printf("cleanup\n"); };
            exit(endRun(runStop(EXIT_CANT_OPEN, "Can't open %s: %s", longName.c_str(), "No such file")));
        },
        EXIT_CANT_OPEN);
    EXPECT_EQ(returned, direct);

    // The worst code reported before wins, and a stop inside the clean-up prints nothing more.
    const std::string worse = outputOfExit(
        [] {
            worstError = 7;
            fatalCleanup = [] { exit(endRun(runStop(EXIT_WRITE_ERROR, "Disk full"))); };
            exit(endRun(runStop(EXIT_FATAL, "Bad header")));
        },
        EXIT_USER_ERROR);
    EXPECT_EQ(worse.find("Disk full"), std::string::npos);
    EXPECT_FALSE(RunStop{});
}

TEST(ReportError, CountsAndKeepsTheWorstCode) {
    outputOfExit(
        [] {
            settings.noBanner = -1;
            errorCount = 0;  // the count of the tests that ran before in this process
            worstError = 0;
            reportError(EXIT_USER_ERROR, "first");
            reportError(EXIT_FATAL, "second");
            exit(errorCount == 2 && worstError == EXIT_USER_ERROR ? 0 : 1);
        },
        0);
}

TEST(PrintBanner, SettingsLineShowsTheTypeWord) {
    struct Case { int fileType; const char* word; };
    const Case cases[] = {{0, "binary"}, {1, "text"}, {-1, "text"}, {9, "sound"}};
    for (const Case& c : cases) {
        const std::string out = outputOfExit(
            [&] {
                settings.packLevel = 3;
                settings.huffmanBuffer = 65534;
                settings.maxDistance = 26624;
                settings.farDistance = 4000;
                settings.fileTypeSwitch = c.fileType;
                printBanner();
                exit(0);
            },
            0);
        EXPECT_EQ(out, BANNER + "Pack level 3, huffman buffer 65534, distance 26624(too far 4000), " +
                           c.word + " type\n");
    }
}

TEST(PrintBanner, EnvironmentLineMasksThePassword) {
    const std::string out = outputOfExit(
        [] {
            setRunDefaults();
            static char name[] = "PLOV_SW";
            settings.switchVariable = name;
            snprintf(settings.switchText, sizeof settings.switchText, "-r -gSECRET -jm");
            printBanner();
            exit(0);
        },
        0);
    EXPECT_EQ(out, BANNER + "Using environment variable: PLOV_SW=-r -g*** -jm\n" + SETTINGS_LINE);
}

TEST(InternalError, GoesToTheErrorStreamWithoutCleanup) {
    const std::string out = outputOfExit(
        [] {
            setRunDefaults();
            fatalCleanup = [] { printf("cleanup\n"); };
            internalError("bad pack level");
        },
        EXIT_FATAL, "^Internal PLOV error: bad pack level\n$");
    EXPECT_EQ(out, "");
}

TEST(Signals, BreakAndTerminateStopAtTheNextPoll) {
    SKIP_UNLESS_POSIX_BUILD("POSIX signals (the program tests send console control events)");
    struct Case { int signalNumber; const char* message; };
    const Case cases[] = {{SIGINT, "Break signaled!"}, {SIGTERM, "Terminate requested!"}};
    for (const Case& c : cases) {
        const std::string out = outputOfExit(
            [&] {
                settings.noBanner = -1;
                installSignalHandlers(onBreak, onTerminate);
                raise(c.signalNumber);
                printf("still running\n");   // the handler itself only records
                pollSignals();
            },
            EXIT_FATAL);
        EXPECT_EQ(out, std::string("still running\n\n") + c.message + "\n");
    }
}

TEST(AllocOrDie, GivesMemory) {
    void* block = allocOrDie(100);
    ASSERT_NE(block, nullptr);
    free(block);
    block = allocOrDie(0);
    EXPECT_NE(block, nullptr);
    free(block);
}

TEST(CopyText, GivesAFreshTerminatedCopy) {
    const char text[] = "abc\0def";
    char* whole = copyText(text);
    EXPECT_STREQ(whole, "abc");
    EXPECT_NE(whole, text);
    char* cut = copyText(text + 4, 2);
    EXPECT_EQ(std::string(cut, 3), std::string("de\0", 3));
    char* empty = copyText("", 0);
    EXPECT_STREQ(empty, "");
    free(whole);
    free(cut);
    free(empty);
}

#if !defined(__SANITIZE_ADDRESS__)
// (The sanitizer stops a process that asks for such sizes before the allocator fails.)
TEST(AllocOrDie, ExhaustionIsFatalWithCode8) {
    const std::string out = outputOfExit(
        [] {
            settings.noBanner = -1;
            allocOrDie(SIZE_MAX - 4096);
        },
        EXIT_NO_MEMORY);
    EXPECT_EQ(out, "\nMemory exhausted when processing: malloc\n");

    const std::string viaNew = outputOfExit(
        [] {
            settings.noBanner = -1;
            installOutOfMemoryHandler(onOutOfMemory);
            volatile size_t huge = SIZE_MAX / 2;
            void* volatile block = ::operator new(huge);
            printf("got %p\n", block);
        },
        EXIT_NO_MEMORY);
    EXPECT_EQ(viaNew, "\nMemory exhausted when processing: new\n");
}
#endif

TEST(Cp866, ConvertsToUtf8) {
    char out[64];
    // "Ёж" and a box corner: two-byte and three-byte forms.
    EXPECT_EQ(cp866ToUtf8("\360\246 \311x", out, sizeof out), 9u);
    EXPECT_STREQ(out, "\xD0\x81\xD0\xB6 \xE2\x95\x94x");
    // A character that does not fit whole is left out.
    EXPECT_EQ(cp866ToUtf8("a\311", out, 3), 1u);
    EXPECT_STREQ(out, "a");
}

}  // namespace

namespace {

TEST(PrintHelp, BannerLineOnceAndTheCurrentValues) {
    // After the banner block the help screen does not repeat the banner line; with -tn it
    // still shows it (and nothing of the settings).
    const std::string afterBanner = outputOfExit(
        [] {
            setRunDefaults();
            static char program[] = "other-arj";
            settings.arjProgram = program;
            settings.packLevel = 3;
            printBanner();
            printHelp();
            exit(0);
        },
        0);
    const std::string settingsLine =
        "Pack level 3, huffman buffer 16000, distance 65276(too far 16000), binary type\n";
    EXPECT_EQ(afterBanner.find(BANNER + settingsLine), 0u);
    EXPECT_EQ(afterBanner.find(std::string(profile::banner, 5), 1), std::string::npos);
    EXPECT_NE(afterBanner.find(" ARJ (other-arj - "), std::string::npos);
    EXPECT_NE(afterBanner.find(", 3-"), std::string::npos);
    EXPECT_NE(afterBanner.find(" PLOV_SW\n\n"), std::string::npos);

    const std::string quiet = outputOfExit(
        [] {
            settings.noBanner = -1;
            printHelp();
            exit(0);
        },
        0);
    EXPECT_EQ(quiet.find(BANNER), 0u);
    EXPECT_EQ(quiet.find("Pack level"), std::string::npos);
}

}  // namespace
