// tests/test_support_test.cpp - the test harness itself: child processes and temporary trees.
#include <gtest/gtest.h>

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
