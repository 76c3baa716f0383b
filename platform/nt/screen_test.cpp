// platform/nt/screen_test.cpp - the framed progress window on a console, read back cell by
// cell: what the window covered and the cursor come back exactly when it closes. The console
// takes the place of standard output while a test runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/progress_window.h"
#include "front/run_settings.h"
#include "platform/nt/nt_io.h"
#include "platform/platform.h"

namespace {

constexpr SHORT WIDTH = 80;
constexpr SHORT HEIGHT = 25;

// A console 80 x 25 with every row its own letter and attribute, as standard output.
class ConsoleScreen : public testing::Test {
protected:
    void SetUp() override {
        savedOut_ = GetStdHandle(STD_OUTPUT_HANDLE);
        // A process whose output goes to a pipe may still have a console: AllocConsole then
        // fails with an access denied. Wine gives a process started without a terminal a
        // headless console with no screen buffer to open (CONOUT$ fails); under wine these
        // tests need a terminal (nt_program_test.cpp runs them on one).
        if (!hasConsole()) {
            if (AllocConsole()) {
                made_ = true;
            } else if (GetLastError() != ERROR_ACCESS_DENIED) {
                GTEST_SKIP() << "no console can be made here (error " << GetLastError() << ")";
            }
        }
        console_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (console_ == INVALID_HANDLE_VALUE)
            GTEST_SKIP() << "no console screen buffer here (error " << GetLastError() << "): run on a terminal";
        SetStdHandle(STD_OUTPUT_HANDLE, console_);
        SetConsoleScreenBufferSize(console_, COORD{WIDTH, HEIGHT});
        SMALL_RECT window = {0, 0, WIDTH - 1, HEIGHT - 1};
        SetConsoleWindowInfo(console_, TRUE, &window);
        CONSOLE_SCREEN_BUFFER_INFO info;
        ASSERT_TRUE(GetConsoleScreenBufferInfo(console_, &info));
        top_ = info.srWindow.Top;
        left_ = info.srWindow.Left;
        if (info.srWindow.Right - info.srWindow.Left + 1 < 68 || info.srWindow.Bottom - info.srWindow.Top + 1 < 16)
            GTEST_SKIP() << "the console is smaller than the window";
        std::vector<CHAR_INFO> cells(size_t(WIDTH) * HEIGHT);
        for (int r = 0; r < HEIGHT; ++r)
            for (int c = 0; c < WIDTH; ++c) {
                cells[size_t(r * WIDTH + c)].Char.UnicodeChar = WCHAR(L'a' + r);
                cells[size_t(r * WIDTH + c)].Attributes = WORD(0x01 + r % 7);
            }
        SMALL_RECT all = {left_, top_, SHORT(left_ + WIDTH - 1), SHORT(top_ + HEIGHT - 1)};
        ASSERT_TRUE(WriteConsoleOutputW(console_, cells.data(), COORD{WIDTH, HEIGHT}, COORD{0, 0}, &all));
        ASSERT_TRUE(SetConsoleCursorPosition(console_, COORD{SHORT(left_ + 7), SHORT(top_ + 9)}));
        CONSOLE_CURSOR_INFO shape = {57, TRUE};
        ASSERT_TRUE(SetConsoleCursorInfo(console_, &shape));
        before_ = read();
    }
    void TearDown() override {
        SetStdHandle(STD_OUTPUT_HANDLE, savedOut_);
        if (console_ != INVALID_HANDLE_VALUE) CloseHandle(console_);
        if (made_) FreeConsole();
    }

    static bool hasConsole() {
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode;
        return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
    }

    std::vector<CHAR_INFO> read() const {
        std::vector<CHAR_INFO> cells(size_t(WIDTH) * HEIGHT);
        SMALL_RECT all = {left_, top_, SHORT(left_ + WIDTH - 1), SHORT(top_ + HEIGHT - 1)};
        EXPECT_TRUE(ReadConsoleOutputW(console_, cells.data(), COORD{WIDTH, HEIGHT}, COORD{0, 0}, &all));
        return cells;
    }

    static bool same(const std::vector<CHAR_INFO>& a, const std::vector<CHAR_INFO>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].Char.UnicodeChar != b[i].Char.UnicodeChar || a[i].Attributes != b[i].Attributes) return false;
        return a.size() == b.size();
    }

    HANDLE savedOut_ = INVALID_HANDLE_VALUE;
    HANDLE console_ = INVALID_HANDLE_VALUE;
    bool made_ = false;
    SHORT top_ = 0, left_ = 0;
    std::vector<CHAR_INFO> before_;
};

// The window of a run on the console: every cell of the console is what the model drew in the
// window's area and what was there before elsewhere; closing puts back every cell, the cursor's
// position and its shape.
TEST_F(ConsoleScreen, TheWindowIsDrawnAndEveryCellAndTheCursorPutBack) {
    const int32_t framed = settings.framedWindow;
    const char command = settings.command;
    char name[sizeof settings.archiveName];
    std::memcpy(name, settings.archiveName, sizeof name);
    settings.framedWindow = -1;
    settings.command = 'a';
    std::strcpy(settings.archiveName, "BACKUP.ARJ");
    openWindow();
    ASSERT_TRUE(windowShown());
    showTotals(1234567890);
    setAddingVerb();
    beginFile("C:\\DATA\\REPORT.TXT", "DATA\\REPORT.TXT", 1000, "Adding    %-*s  ", "DATA\\REPORT.TXT");
    resetFileBar();
    Sleep(150);
    updateProgress(500, 1000);
    CONSOLE_CURSOR_INFO shape;
    ASSERT_TRUE(GetConsoleCursorInfo(console_, &shape));
    EXPECT_FALSE(shape.bVisible);
    const std::vector<CHAR_INFO> shown = read();
    const ScreenCell* const model = windowCells();
    int wrong = 0;
    for (int r = 0; r < HEIGHT; ++r)
        for (int c = 0; c < WIDTH; ++c) {
            const CHAR_INFO& cell = shown[size_t(r * WIDTH + c)];
            const bool inside = r >= WINDOW_TOP && r < WINDOW_TOP + WINDOW_ROWS && c >= WINDOW_LEFT &&
                                c < WINDOW_LEFT + WINDOW_COLUMNS;
            if (inside) {
                const ScreenCell& m = model[(r - WINDOW_TOP) * WINDOW_COLUMNS + (c - WINDOW_LEFT)];
                wrong += cell.Char.UnicodeChar != WCHAR(m.character) || cell.Attributes != m.attribute;
            } else {
                const CHAR_INFO& was = before_[size_t(r * WIDTH + c)];
                wrong += cell.Char.UnicodeChar != was.Char.UnicodeChar || cell.Attributes != was.Attributes;
            }
        }
    EXPECT_EQ(wrong, 0);
    std::wstring row;   // the bar of the file, half full, as the console holds it
    for (int c = WINDOW_LEFT + 3; c < WINDOW_LEFT + 54; ++c) row += shown[size_t((WINDOW_TOP + 8) * WIDTH + c)].Char.UnicodeChar;
    EXPECT_EQ(row, std::wstring(L"\u2551  ") + std::wstring(20, L'\u2588') + std::wstring(20, L'\u2591') + L"  50%  \u2551");
    EXPECT_EQ(shown[size_t((WINDOW_TOP + 8) * WIDTH + WINDOW_LEFT + 10)].Attributes, 0x70);
    closeWindow();
    EXPECT_TRUE(same(read(), before_));
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console_, &info));
    EXPECT_EQ(info.dwCursorPosition.X, left_ + 7);
    EXPECT_EQ(info.dwCursorPosition.Y, top_ + 9);
    ASSERT_TRUE(GetConsoleCursorInfo(console_, &shape));
    EXPECT_TRUE(shape.bVisible);
    EXPECT_EQ(shape.dwSize, 57u);
    settings.framedWindow = framed;
    settings.command = command;
    std::memcpy(settings.archiveName, name, sizeof name);
}

// A console too small for the window: nothing is drawn, nothing is changed.
TEST_F(ConsoleScreen, AConsoleTooSmallIsLeftAlone) {
    EXPECT_FALSE(openScreenArea(3, 11, HEIGHT, 57));   // 3 + 25 rows: more than the console has
    EXPECT_TRUE(same(read(), before_));
}

// Names in the ANSI code page become the characters the console shows.
TEST(ScreenCharacters, DecodeTheAnsiCodePage) {
    char32_t out[8];
    ASSERT_EQ(screenCharacters("a.txt", out, 8), 5u);
    EXPECT_EQ(out[0], U'a');
    EXPECT_EQ(screenCharacters("", out, 8), 0u);
    EXPECT_EQ(screenCharacters("abcdef", out, 3), 3u);
}

}  // namespace
