// front/progress_window_test.cpp - the framed progress window, screen by screen: the model
// draws on an 80 x 25 screen held in memory that saves and puts back what the window covers
// (as a console does), and the tests compare whole screens.
#include "front/progress_window.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/arj_header.h"
#include "base/messages.h"
#include "front/run_settings.h"

namespace {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;

// The screen: every row its own letter in attribute 0x07, the window's area saved on opening.
struct MemoryScreen {
    ScreenCell cells[SCREEN_ROWS][SCREEN_COLUMNS];
    std::vector<ScreenCell> saved;
    bool open = false;
    int opened = 0, shows = 0, closes = 0;
    bool refuse = false;         // too small: open fails
    bool shrinkOnShow = false;   // the terminal became too small: show fails
    uint64_t now = 1000;
    std::function<void()> onClose;   // called after the area is put back

    void reset() {
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLUMNS; ++c) cells[r][c] = {char32_t('a' + r), 0x07};
    }
} memory;

bool memoryOpen(int top, int left, int rows, int columns) {
    EXPECT_EQ(top, 3);
    EXPECT_EQ(left, 11);
    EXPECT_EQ(rows, 13);
    EXPECT_EQ(columns, 57);
    if (memory.refuse || memory.open) return false;
    memory.saved.clear();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) memory.saved.push_back(memory.cells[top + r][left + c]);
    memory.open = true;
    ++memory.opened;
    return true;
}

void memoryClose() {
    ASSERT_TRUE(memory.open);
    for (int r = 0; r < WINDOW_ROWS; ++r)
        for (int c = 0; c < WINDOW_COLUMNS; ++c)
            memory.cells[WINDOW_TOP + r][WINDOW_LEFT + c] = memory.saved[size_t(r * WINDOW_COLUMNS + c)];
    memory.open = false;
    ++memory.closes;
    if (memory.onClose) memory.onClose();
}

bool memoryShow(const ScreenCell* cells) {
    EXPECT_TRUE(memory.open);
    if (memory.shrinkOnShow) {
        memoryClose();
        return false;
    }
    for (int r = 0; r < WINDOW_ROWS; ++r)
        for (int c = 0; c < WINDOW_COLUMNS; ++c)
            memory.cells[WINDOW_TOP + r][WINDOW_LEFT + c] = cells[r * WINDOW_COLUMNS + c];
    ++memory.shows;
    return true;
}

bool memoryStale() { return false; }
uint64_t memoryClock() { return memory.now; }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The whole screen as its rows of text; every cell of the window's area must have the
// window's attribute and every other cell the screen's own.
std::vector<std::string> screenText() {
    std::vector<std::string> rows;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        std::string row;
        for (int c = 0; c < SCREEN_COLUMNS; ++c) appendUtf8(row, memory.cells[r][c].character);
        rows.push_back(row);
    }
    return rows;
}

// count cells of a screen row from a column, as text.
std::string textAt(int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) appendUtf8(text, memory.cells[row][c].character);
    return text;
}

void expectAttributes(bool windowShownNow) {
    int wrong = 0;
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const bool inside = windowShownNow && r >= 3 && r < 16 && c >= 11 && c < 68;
            wrong += memory.cells[r][c].attribute != (inside ? 0x70 : 0x07);
        }
    EXPECT_EQ(wrong, 0);
}

std::string line(char letter) { return std::string(80, letter); }

// A screen row of the window: the row's letter on both sides of the 57 cells of the window.
std::string windowRow(char letter, const std::string& inside) {
    return std::string(11, letter) + inside + std::string(12, letter);
}

// The untouched screen with window rows (3 to 15) put in.
std::vector<std::string> screenWith(const std::vector<std::string>& window) {
    std::vector<std::string> rows;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        const char letter = char('a' + r);
        rows.push_back(r >= 3 && r < 16 ? windowRow(letter, window[size_t(r - 3)]) : line(letter));
    }
    return rows;
}

std::vector<std::string> untouched() {
    std::vector<std::string> rows;
    for (int r = 0; r < SCREEN_ROWS; ++r) rows.push_back(line(char('a' + r)));
    return rows;
}

// Runs body with standard output in a temporary file; returns what it printed.
std::string captureStdout(const std::function<void()>& body) {
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    EXPECT_NE(sink, nullptr);
    const int saved = dup(1);
    dup2(fileno(sink), 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) text += char(c);
    std::fclose(sink);
    return text;
}

class ProgressWindow : public testing::Test {
protected:
    void SetUp() override {
        saved_ = {settings.framedWindow, settings.showRatios, settings.percentDisplay, settings.command};
        std::memcpy(savedName_, settings.archiveName, sizeof savedName_);
        settings.framedWindow = -1;
        settings.showRatios = 0;
        settings.percentDisplay = -1;
        settings.command = 'a';
        std::strcpy(settings.archiveName, "BACKUP.ARJ");
        memory = MemoryScreen{};
        memory.reset();
        useWindowScreen({memoryOpen, memoryShow, memoryStale, memoryClose, memoryClock});
    }
    void TearDown() override {
        memory.onClose = nullptr;
        closeWindow();
        useWindowScreen(platformWindowScreen());
        settings.framedWindow = saved_.framedWindow;
        settings.showRatios = saved_.showRatios;
        settings.percentDisplay = saved_.percentDisplay;
        settings.command = saved_.command;
        std::memcpy(settings.archiveName, savedName_, sizeof savedName_);
    }
    struct {
        int32_t framedWindow, showRatios, percentDisplay;
        char command;
    } saved_;
    char savedName_[sizeof settings.archiveName];
};

const std::string BLANK(57, ' ');

// The window of a new archive with one empty file, before its end and after.
TEST_F(ProgressWindow, AnEmptyFileShowsAnEmptyBarUntilItsEnd) {
    openWindow();
    showTotals(0);
    setAddingVerb();
    beginFile("EMPTY.TXT", "EMPTY.TXT", 0, "Adding    %-*s  ", "EMPTY.TXT");
    resetFileBar();
    memory.now += 200;
    updateProgress(0, 0);
    expectAttributes(true);
    EXPECT_EQ(screenText(), screenWith({
        BLANK,
        "   ╔═════════════════════ PLOV ══════════════════════╗   ",
        "   ║                 Adding the file                 ║   ",
        "   ║                    EMPTY.TXT                    ║   ",
        "   ║                       to                        ║   ",
        "   ║                   BACKUP.ARJ                    ║   ",
        "   ║                       as                        ║   ",
        "   ║                    EMPTY.TXT                    ║   ",
        "   ║  ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░   0%  ║   ",
        "   ║         Size: 0               Total: 0          ║   ",
        "   ║  ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░   0%  ║   ",
        "   ╚═════════════════════════════════════════════════╝   ",
        BLANK,
    }));
    endFile();
    EXPECT_EQ(screenText()[3 + 8], windowRow('l', "   ║  ████████████████████████████████████████ 100%  ║   "));
    closeWindow();
    EXPECT_EQ(screenText(), untouched());
    expectAttributes(false);
}

// An update run: "Updating the file" and "in" for the old entries, a long name shortened to
// 40 bytes with the root, "..." and its tail, a total with separators, both bars on their way.
TEST_F(ProgressWindow, UpdateWithALongNameAndALargeTotal) {
    settings.command = 'u';
    const bool posix = profile::pathRules == profile::PathRules::posix;
    const std::string longName = posix ? "/data/projects/archive/sources/main.c+++"   // 40 bytes: as it is
                                       : "C:\\data\\projects\\archive\\sources\\main.cc";
    const std::string longer = posix ? "/data/projects/archive/sources/main.c++++"    // 41 bytes
                                     : "C:\\data\\projects\\archive\\sources\\main.ccc";
    ASSERT_EQ(longName.size(), 40u);
    ASSERT_EQ(longer.size(), 41u);
    openWindow();
    showTotals(1234567890);
    beginFile(longName.c_str(), "main.c", 1000, "Updating  %-*s  ", "main.c");
    resetFileBar();
    memory.now += 200;
    updateProgress(500, 1000);
    const std::string shortened = posix ? "    /.../projects/archive/sources/main.c++++     "
                                        : "    C:\\...\\projects\\archive\\sources\\main.ccc     ";
    std::vector<std::string> window = {
        BLANK,
        "   ╔═════════════════════ PLOV ══════════════════════╗   ",
        "   ║                Updating the file                ║   ",
        "   ║    " + longName + "     ║   ",
        "   ║                       in                        ║   ",
        "   ║                   BACKUP.ARJ                    ║   ",
        "   ║                       as                        ║   ",
        "   ║                     main.c                      ║   ",
        "   ║  ████████████████████░░░░░░░░░░░░░░░░░░░░  50%  ║   ",
        "   ║       Size: 1,000       Total: 1,234,567,890    ║   ",
        "   ║  ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░   0%  ║   ",
        "   ╚═════════════════════════════════════════════════╝   ",
        BLANK,
    };
    EXPECT_EQ(screenText(), screenWith(window));
    endFile();
    beginFile(longer.c_str(), "main.c", 1000, "Updating  %-*s  ", "main.c");
    memory.now += 200;
    updateProgress(1, 1000);
    window[3] = "   ║" + shortened + "║   ";
    window[8] = "   ║  ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░   0%  ║   ";
    EXPECT_EQ(screenText()[3 + 3], windowRow('g', window[3]));
    EXPECT_EQ(screenText()[3 + 8], windowRow('l', window[8]));
}

// The bar's overflow rules: done x 40 / size while it fits in 31 bits, permille / 25 beyond,
// the percentage likewise with done x 100; a file that grew fills its bar and no more.
TEST_F(ProgressWindow, BarsAndPercentagesFollowTheOverflowRules) {
    struct Case {
        uint32_t done, size;
        int cells;
        const char* percent;
    };
    constexpr Case CASES[] = {
        {0, 1000, 0, "  0%"},
        {24, 1000, 0, "  2%"},
        {25, 1000, 1, "  2%"},
        {999, 1000, 39, " 99%"},
        {53687090, 100000000, 21, " 53%"},    // done x 40 still fits
        {53687091, 100000000, 21, " 53%"},    // permille 537 / 25
        {60000000, 100000000, 24, " 60%"},
        {4000000000u, 4294967295u, 37, " 93%"},
        {1500, 1000, 40, "150%"},             // the file grew: the bar stays within its 40 cells
        {20000, 10, 40, "999%"},              // and the figure within its field
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.size));
        memory.reset();
        openWindow();
        showTotals(c.size);
        beginFile("F", "F", c.size, "Adding    %-*s  ", "F");
        resetFileBar();
        memory.now += 200;
        updateProgress(c.done, c.size);
        const std::string bar = textAt(3 + 8, 11 + 6, 40);   // 3 bytes a cell
        std::string expected;
        for (int i = 0; i < 40; ++i) expected += i < c.cells ? "█" : "░";
        EXPECT_EQ(bar, expected);
        EXPECT_EQ(textAt(3 + 8, 11 + 47, 4), c.percent);
        EXPECT_EQ(textAt(3 + 10, 11 + 6, 40), expected);   // the run: one file
        closeWindow();
    }
}

// Redraws come at most every 100 ms; the end of a file whose name was shown is always drawn;
// the speed and time left appear after two seconds, on row 12, redone twice a second.
TEST_F(ProgressWindow, RedrawsAreThrottledAndTheSpeedRowComesAfterTwoSeconds) {
    openWindow();
    showTotals(40000000);
    beginFile("BIG.BIN", "BIG.BIN", 20000000, "Adding    %-*s  ", "BIG.BIN");
    resetFileBar();
    const int shows = memory.shows;
    updateProgress(1000000, 20000000);
    EXPECT_EQ(memory.shows, shows);           // within 100 ms of the last showing
    memory.now += 100;
    updateProgress(2000000, 20000000);
    EXPECT_EQ(memory.shows, shows + 1);
    EXPECT_EQ(textAt(3 + 8, 11 + 47, 4), " 10%");
    EXPECT_EQ(screenText()[3 + 12], windowRow('p', BLANK));   // no speed before two seconds
    memory.now += 1900;                           // 2 s after the opening; 10 MB done
    updateProgress(10000000, 20000000);
    EXPECT_EQ(screenText()[3 + 12], windowRow('p', std::string(19, ' ') + "5.0 MB/s  0:06 left" + std::string(19, ' ')));
    memory.now += 400;                            // the speed row waits 500 ms
    updateProgress(12000000, 20000000);
    EXPECT_NE(screenText()[3 + 12].find("5.0 MB/s  0:06 left"), std::string::npos);
    memory.now += 100;
    updateProgress(12000000, 20000000);
    EXPECT_NE(screenText()[3 + 12].find("4.8 MB/s  0:06 left"), std::string::npos);
    const int before = memory.shows;
    endFile();                                    // within 100 ms, but the file was shown
    EXPECT_EQ(memory.shows, before + 1);
    EXPECT_EQ(textAt(3 + 8, 11 + 47, 4), "100%");
    beginFile("NEXT.BIN", "NEXT.BIN", 10, "Adding    %-*s  ", "NEXT.BIN");
    endFile();                                    // never shown: no redraw for it
    EXPECT_EQ(memory.shows, before + 1);
}

// -tiv: each finished file puts the screen back, prints its line and ratio there, and draws the
// window again with the bars as far as they had come and the percentages at 0.
TEST_F(ProgressWindow, VerboseModeStepsAsideForEachFinishedFile) {
    settings.showRatios = -1;
    const HeaderRecord savedHeader = currentHeader;
    currentHeader.setPackedSize(453);
    currentHeader.setUnpackedSize(1000);
    std::vector<std::string> screenWhenClosed;
    memory.onClose = [&] { screenWhenClosed = screenText(); };
    std::string printed = captureStdout([] {
        openWindow();
        showTotals(2000);
        setAddingVerb();
        beginFile("ONE.TXT", "ONE.TXT", 1000, "Adding    %-*s  ", "ONE.TXT");
        resetFileBar();
        memory.now += 200;
        updateProgress(1000, 1000);
        endFile();
    });
    currentHeader = savedHeader;
    EXPECT_EQ(printed, "Adding    ONE.TXT         45.3%\n");
    EXPECT_EQ(screenWhenClosed, untouched());
    EXPECT_EQ(memory.opened, 2);
    EXPECT_TRUE(windowShown());
    expectAttributes(true);
    const std::vector<std::string> shown = screenText();
    EXPECT_EQ(shown[3 + 3], windowRow('g', "   ║                     ONE.TXT                     ║   "));
    EXPECT_EQ(shown[3 + 8], windowRow('l', "   ║  ████████████████████████████████████████   0%  ║   "));
    EXPECT_EQ(shown[3 + 10], windowRow('n', "   ║  ████████████████████░░░░░░░░░░░░░░░░░░░░   0%  ║   "));
    EXPECT_EQ(shown[3 + 9], windowRow('m', "   ║       Size: 1,000           Total: 2,000        ║   "));
}

// A message of a non-fatal error steps the window aside and brings it back; a fatal error puts
// the screen back before anything of its message is printed.
TEST_F(ProgressWindow, ErrorsPrintBesideTheWindowAndAFatalOneClosesItFirst) {
    std::vector<std::string> screenWhenClosed;
    memory.onClose = [&] { screenWhenClosed = screenText(); };
    const int savedErrors = errorCount, savedWorst = worstError;
    void (*const savedBanner)() = bannerPrinter;
    bannerPrinter = nullptr;
    const std::string printed = captureStdout([] {
        openWindow();
        showTotals(10);
        reportError(EXIT_ERRORS_FOUND, "Can't find %s", "X.TXT");
    });
    errorCount = savedErrors;
    worstError = savedWorst;
    EXPECT_EQ(printed, "\nCan't find X.TXT\n");
    EXPECT_EQ(screenWhenClosed, untouched());
    EXPECT_TRUE(windowShown());
    EXPECT_EQ(memory.opened, 2);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            memory.onClose = [] {
                std::printf("%s", screenText() == untouched() ? "<screen put back>" : "<screen not put back>");
                std::fflush(stdout);
            };
            openWindow();
            showTotals(10);
            beginFile("A", "A", 10, "Adding    %-*s  ", "A");
            fatalError(EXIT_CANT_OPEN, "Can't open %s", "A");
        },
        testing::ExitedWithCode(EXIT_CANT_OPEN), "<screen put back>\nCan't open A\n");
    bannerPrinter = savedBanner;
}

// A file the run leaves out (it could not be read) gets no end: the run's bar counts it as
// passed when the next file begins.
TEST_F(ProgressWindow, AFileLeftOutCountsAsPassedForTheRunsBar) {
    openWindow();
    showTotals(200);
    beginFile("A", "A", 100, "Adding    %-*s  ", "A");
    resetFileBar();
    memory.now += 200;
    updateProgress(50, 100);
    EXPECT_EQ(textAt(3 + 10, 11 + 47, 4), " 25%");
    beginFile("B", "B", 100, "Adding    %-*s  ", "B");
    resetFileBar();
    memory.now += 200;
    updateProgress(2, 100);
    EXPECT_EQ(textAt(3 + 10, 11 + 47, 4), " 51%");
    EXPECT_EQ(textAt(3 + 8, 11 + 47, 4), "  2%");
}

// A screen too small for the window, from the start or since a resize, gets the console lines.
TEST_F(ProgressWindow, AScreenTooSmallGetsTheConsoleLines) {
    memory.refuse = true;
    std::string printed = captureStdout([] {
        openWindow();
        showTotals(3);
        beginFile("A.TXT", "A.TXT", 3, "Adding    %-*s  ", "A.TXT");
        resetFileBar();
    });
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(printed, "Adding    A.TXT             0%\b\b\b\b\b");
    memory.refuse = false;
    printed = captureStdout([] {
        openWindow();
        showTotals(1000);
        beginFile("B.TXT", "B.TXT", 1000, "Adding    %-*s  ", "B.TXT");
        resetFileBar();
        memory.shrinkOnShow = true;
        memory.now += 200;
        updateProgress(500, 1000);
        updateProgress(600, 1000);
    });
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(screenText(), untouched());
    EXPECT_EQ(printed, "Adding    B.TXT             0%\b\b\b\b\b  50%\b\b\b\b\b  60%\b\b\b\b\b");
}

TEST(GroupDigits, SeparatesThousandsFromTheRight) {
    const std::pair<uint64_t, const char*> CASES[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {2147483647, "2,147,483,647"},
        {1234567890, "1,234,567,890"}, {100000, "100,000"}, {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, text] : CASES) {
        char out[32];
        groupDigits(value, out);
        EXPECT_STREQ(out, text);
    }
}

}  // namespace
