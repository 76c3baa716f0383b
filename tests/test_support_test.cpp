// tests/test_support_test.cpp - the test harness itself: child processes and temporary trees.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_support.h"

using namespace testing_support;

TEST(TestSupport, RunPassesArgumentsAndCollectsOutput) {
    // The "sh" after the script becomes $0, so "$@" starts at "a b". printf repeats its format per
    // argument, and the empty one leaves "||".
    const RunResult r = run({"/bin/sh", "-c", "printf '%s|' \"$@\"; echo err >&2; exit 3", "sh",
                             "a b", "", "\"q\""});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "a b||\"q\"|");
    EXPECT_EQ(r.err, "err\n");
}

TEST(TestSupport, TempDirHoldsFilesAndIsRemoved) {
    // Declared outside the block, whose end runs the TempDir destructor before the last check.
    std::string where;
    {
        TempDir dir;
        where = dir.path();
        writeFile(dir / "sub/x.txt", "abc");
        EXPECT_EQ(readFile(dir / "sub/x.txt"), "abc");
        EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"sub/", "sub/x.txt"}));
    }
    EXPECT_FALSE(fileExists(where));
}

// The DOSBox launcher of the DOS build, with a small DOS program standing in for the programs
// under test: several runs in one start, each with its own standard output (handle 2 unseen),
// its exit code, its arguments and the run's directory as the current one.
TEST(DosLauncher, RunsSeveralCommandsInOneStartWithTheirOutputAndExitCodes) {
#ifndef DOS_PROBE_COM
    GTEST_SKIP() << "nasm is not installed";
#else
    if (findOnPath("dosbox").empty()) GTEST_SKIP() << "dosbox is not installed";
    TempDir dir;
    writeFile(dir / "progs/PLOV386.EXE", readFile(DOS_PROBE_COM));
    writeFile(dir / "progs/ARJJ.EXE", readFile(DOS_PROBE_COM));
    makeDirectories(dir / "work");
    const char* before = std::getenv("PLOV_DOS_PROGRAMS");
    const std::string saved = before ? before : "";
    setenv("PLOV_DOS_PROGRAMS", (dir / "progs").c_str(), 1);
    ASSERT_TRUE(programsRunInDosBox());
    RunOptions options;
    options.cwd = dir / "work";
    const std::vector<RunResult> results = runSeveral({{plovPath(), "a", "x.arj"},
                                                       {plovPath(), "3", dir / "work/A.ARJ"},
                                                       {arjjPath(), "200", "two words"},
                                                       {plovPath(), "255"}},
                                                      options);
    const RunResult single = run({plovPath(), "42"}, options);
    if (before) setenv("PLOV_DOS_PROGRAMS", saved.c_str(), 1);
    else unsetenv("PLOV_DOS_PROGRAMS");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[0].out, " a x.arj");
    EXPECT_EQ(results[0].err, "");
    EXPECT_EQ(results[1].exitCode, 3) << results[1].err;
    // A host path below the temporary directory is handed over in its DOS form, and read back.
    EXPECT_EQ(results[1].out, " 3 " + dir / "work/A.ARJ");
    EXPECT_EQ(results[2].exitCode, 200);
    EXPECT_EQ(results[2].out, " 200 \"two words\"");
    EXPECT_EQ(results[3].exitCode, 255);
    EXPECT_EQ(single.exitCode, 42) << single.err;
#endif
}

// The floppy disk images of the DOS build's full-disk tests: what goes in comes out, and a disk
// image holds no more than its 1,457,664 bytes of data.
TEST(TestSupport, FloppyImagesHoldTheirFiles) {
    TempDir dir;
    const std::map<std::string, std::string> files = {
        {"A.ARJ", randomBytes(1000, 1)}, {"EMPTY", ""}, {"BIG.BIN", randomBytes(700000, 2)}, {"x.txt", "abc"}};
    writeFile(dir / "disk.img", makeFloppyImage(files));
    EXPECT_EQ(readFile(dir / "disk.img").size(), 1474560u);
    const std::map<std::string, std::string> back = filesOfFloppyImage(dir / "disk.img");
    ASSERT_EQ(back.size(), 4u);
    EXPECT_TRUE(back.at("BIG.BIN") == files.at("BIG.BIN"));
    EXPECT_EQ(back.at("X.TXT"), "abc");
    EXPECT_EQ(back.at("EMPTY"), "");
    EXPECT_THROW(makeFloppyImage({{"HUGE.BIN", std::string(1500000, 'x')}}), std::runtime_error);
}
