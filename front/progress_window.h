// front/progress_window.h - the framed progress window of -ti: a box over the middle of the
// screen with the verb, the file's name, the archive, the stored name, a bar and percentage for
// the file and another for the whole run, the sizes, and the run's speed and time left.
//
// The window is a grid of 13 x 57 cells drawn at row 3, column 11 of the screen, whatever the
// screen's size; the platform's terminal or console shows it (platform.h, openScreenArea) and
// puts back what it covered when it closes. While it is not shown every operation below takes
// the console line of front/progress.h instead, so the driver calls the same operations in
// both cases.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct FileEntry;

inline constexpr int WINDOW_TOP = 3;
inline constexpr int WINDOW_LEFT = 11;
inline constexpr int WINDOW_ROWS = 13;
inline constexpr int WINDOW_COLUMNS = 57;

// Where the window is shown and the clock it reads (milliseconds, any origin): the platform's
// screen and a steady clock, or a test's.
struct WindowScreen {
    bool (*open)(int top, int left, int rows, int columns);
    bool (*show)(const ScreenCell* cells);
    bool (*stale)();
    void (*close)();
    uint64_t (*milliseconds)();
};
void useWindowScreen(const WindowScreen& screen);
const WindowScreen& platformWindowScreen();

// The run's operations, in the order the driver calls them. openWindow does nothing unless -ti
// asked for the window and the screen can show it.
void openWindow();
void showTotals(uint64_t totalBytes);    // the sizes of the entries the run will write
void setAddingVerb();
// The entry line of front/progress.h (lineFormat, shownName) when the window is not shown.
void beginFile(const char* fullName, const char* storedName, uint32_t size, const char* lineFormat,
               const char* shownName);
void beginFile(const FileEntry& entry, const char* lineFormat);
void resetFileBar();
void updateProgress(uint32_t done, uint32_t size);
void endFile();                          // the ratio of the current header when not shown
void closeWindow();
void hideWindow();
void showWindow();

// The window's cells as drawn last (row by row), and whether it is on the screen now.
const ScreenCell* windowCells();
bool windowShown();

// Thousands separators: 1234567 as "1,234,567".
void groupDigits(uint64_t value, char (&out)[32]);
