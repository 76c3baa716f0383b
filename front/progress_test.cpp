// front/progress_test.cpp - the figures of the progress line and its exact console bytes.
#include "front/progress.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "archive/arj_header.h"
#include "front/run_settings.h"

namespace {

// Runs `body` with standard output sent to a temporary file and returns what it printed.
std::string captureStdout(const std::function<void()>& body) {
    // Text still buffered from earlier output would otherwise be written into the sink and counted
    // as the body's.
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    EXPECT_NE(sink, nullptr);
    const int saved = dup(STDOUT_FILENO);
    // The switch is made at the descriptor, so the code under test keeps printing to the same
    // stdout. A file is no terminal, so showEntryLine takes its path without escaping.
    dup2(fileno(sink), STDOUT_FILENO);
    body();
    // Must precede the switch back, or the buffered part of the body's output would go to the real
    // standard output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    // The duplicated descriptor shares its file position with the sink, which now stands at the
    // end of the text.
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) text += char(c);
    std::fclose(sink);
    return text;
}

// Sets percentDisplay for one test and puts the old value back.
class PercentSetting {
public:
    explicit PercentSetting(int value) : saved_(settings.percentDisplay) {
        settings.percentDisplay = value;
    }
    // Restoring in the destructor also covers a test left early.
    ~PercentSetting() { settings.percentDisplay = saved_; }

private:
    int saved_;
};

// Shared by both figure tests: expected is in thousandths for permille and in hundredths for
// percentOf.
struct RatioCase {
    uint32_t part, whole;
    int expected;
};

TEST(Permille, RoundsHalfUpWithoutOverflow) {
    // For 1 of 2000 the sum is (1000 + 1000) / 2000 = 1, while a whole of 2001 gives 0. For
    // 3000000000 of 4000000000 the whole is cut to 4000000, both are halved to stay within 31
    // bits, and (1500000000 + 1000000) / 2000000 gives 750.
    constexpr RatioCase CASES[] = {
        {453, 1000, 453},           {1000, 1000, 1000},       {0, 0, 0},
        {0, 5, 0},                  {1, 0, 0},                {1, 3, 333},
        {2, 3, 667},                {1, 2000, 1},             // 0.5 rounds up
        {1, 2001, 0},               {214748364, 214748364, 1000},
        {214748365, 214748365, 1000},                          // first value scaled by the whole
        {30000000, 30000000, 1000}, {2147483647, 2147483647, 1000},
        {3000000000u, 4000000000u, 750},                      // sizes of 2 GiB and more
        {4294967295u, 4294967295u, 1000},
        {2000, 1000, 2000},                                    // a file that grew
    };
    for (const RatioCase& c : CASES) {
        SCOPED_TRACE(std::to_string(c.part) + " / " + std::to_string(c.whole));
        EXPECT_EQ(permille(c.part, c.whole), c.expected);
    }
}

TEST(PercentOf, TruncatesAndSwitchesToPermilleForLargeCounts) {
    // Below 21474836 the figure is exact and truncated, so 21474835 of 21474836 is 99. Above, it
    // is a rounded permille divided by ten: 29999999 of 30000000 rounds to 1000 and shows 100
    // before the end. A total of 0 gives 0 on either side.
    constexpr RatioCase CASES[] = {
        {0, 0, 0},                  {0, 100, 0},              {50, 100, 50},
        {99, 100, 99},              {1, 3, 33},               {200, 100, 200},
        {21474835, 21474836, 99},   {21474836, 21474836, 100},  // last exact, first permille
        {25000000, 30000000, 83},   {30000000, 30000000, 100},
        {29999999, 30000000, 100},   {30000000, 0, 0},
        {4000000000u, 4294967295u, 93},
    };
    for (const RatioCase& c : CASES) {
        SCOPED_TRACE(std::to_string(c.part) + " of " + std::to_string(c.whole));
        EXPECT_EQ(percentOf(c.part, c.whole), c.expected);
    }
}

TEST(ShowEntryLine, PadsTheNamePartToThirteenColumns) {
    SKIP_UNLESS_POSIX_BUILD("':' is an ordinary name character");
    struct LineCase {
        const char* format;
        const char* name;
        const char* expected;
    };
    // The width is the offset of the file-name part plus 13. "a/b/FILE.TXT" has offset 4, so 12
    // characters are padded to 17 and the format adds two blanks. A longer name part is not cut
    // and keeps just those two blanks.
    constexpr LineCase CASES[] = {
        {"Adding    %-*s  ", "hello", "Adding    hello          "},
        {"Replacing %-*s  ", "abc\\hello", "Replacing abc\\hello          "},
        {"Updating  %-*s  ", "abc/hello", "Updating  abc/hello          "},
        {"Adding    %-*s  ", "a/b/FILE.TXT", "Adding    a/b/FILE.TXT       "},
        {"Adding    %-*s  ", "twelve.chars", "Adding    twelve.chars   "},
        {"Adding    %-*s  ", "d/a-longer-name.txt", "Adding    d/a-longer-name.txt  "},
        {"Adding    %-*s  ", "12:00.log", "Adding    12:00.log      "},  // ':' is a plain character
    };
    for (const LineCase& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captureStdout([&] { showEntryLine(c.format, c.name); }), c.expected);
    }
}

TEST(PercentField, RedrawsInPlaceOnlyWhenShown) {
    {
        PercentSetting shown(-1);
        // startPercent also resets the last figure shown, which lives on between the captures.
        // Each update below has a figure different from the one before, so none is left out as a
        // repeat.
        EXPECT_EQ(captureStdout([] { startPercent(); }), "   0%\b\b\b\b\b");
        EXPECT_EQ(captureStdout([] { updatePercent(512, 1024); }), "  50%\b\b\b\b\b");
        EXPECT_EQ(captureStdout([] { updatePercent(1024, 1024); }), " 100%\b\b\b\b\b");
        // An entry can deliver more bytes than its expected total; the figure is not held at 100.
        EXPECT_EQ(captureStdout([] { updatePercent(3000, 1000); }), " 300%\b\b\b\b\b");
        EXPECT_EQ(captureStdout([] { updatePercent(25000000, 30000000); }), "  83%\b\b\b\b\b");
    }
    {
        PercentSetting hidden(0);  // -i
        EXPECT_EQ(captureStdout([] {
                      startPercent();
                      updatePercent(512, 1024);
                  }),
                  "");
    }
}

TEST(ShowRatio, OverwritesTheFieldAndEndsTheLine) {
    struct ShownRatio {
        uint32_t packed, original;
        const char* expected;
    };
    constexpr ShownRatio CASES[] = {
        {453, 1000, " 45.3%\n"}, {5, 5, "100.0%\n"}, {0, 0, "  0.0%\n"},
        {1, 3, " 33.3%\n"},      {0, 7, "  0.0%\n"}, {2000, 1000, "200.0%\n"},
    };
    // The ratio line does not depend on percentDisplay, so the same bytes are expected with the
    // field shown and hidden.
    for (int display : {-1, 0}) {
        PercentSetting setting(display);
        for (const ShownRatio& c : CASES) {
            SCOPED_TRACE(std::to_string(c.packed) + " of " + std::to_string(c.original));
            EXPECT_EQ(captureStdout([&] { showRatio(c.packed, c.original); }), c.expected);
        }
    }
}

TEST(FinishEntryDisplay, ShowsTheRatioOfTheCurrentHeader) {
    // currentHeader is global, so the whole record is kept and put back for the tests that follow.
    const HeaderRecord saved = currentHeader;
    currentHeader.setPackedSize(453);
    currentHeader.setUnpackedSize(1000);
    EXPECT_EQ(captureStdout([] { finishEntryDisplay(); }), " 45.3%\n");
    currentHeader.setPackedSize(0);  // a directory: no data
    currentHeader.setUnpackedSize(4096);
    EXPECT_EQ(captureStdout([] { finishEntryDisplay(); }), "  0.0%\n");
    currentHeader = saved;
}

}  // namespace
