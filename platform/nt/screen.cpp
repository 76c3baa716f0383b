// platform/nt/screen.cpp - the framed progress window's area on the console.
//
// The console's cells can be read back: opening reads the cells the area will cover
// (ReadConsoleOutputW) and the cursor's position and shape, closing writes the cells back
// (WriteConsoleOutputW) and puts the cursor back as it was. The area lies at (top, left) of the
// console window as it stood when the area was opened, in the screen buffer's coordinates; a
// later scroll of the window does not move it. Each showing writes the whole area in one call
// (741 cells), only when a cell changed; the characters are UTF-16 (one unit: a character
// beyond the first plane becomes '?') and the attributes are the console's own, which are the
// PC's.
#include <vector>

#include "platform/nt/nt_io.h"
#include "platform/platform.h"

namespace {

struct Area {
    bool open = false;
    HANDLE console = INVALID_HANDLE_VALUE;
    SMALL_RECT rect = {};
    int rows = 0, columns = 0;
    std::vector<CHAR_INFO> saved;     // what the area covered
    std::vector<CHAR_INFO> shown;     // what it shows now (empty: nothing yet)
    COORD cursor = {};
    CONSOLE_CURSOR_INFO shape = {};
} area;

}  // namespace

bool openScreenArea(int top, int left, int rows, int columns) {
    if (area.open) return false;
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || console == nullptr || GetFileType(console) != FILE_TYPE_CHAR ||
        GetConsoleMode(console, &mode) == 0 || GetConsoleScreenBufferInfo(console, &info) == 0)
        return false;
    const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (height < top + rows || width < left + columns) return false;
    CONSOLE_CURSOR_INFO shape;
    if (GetConsoleCursorInfo(console, &shape) == 0) return false;
    SMALL_RECT rect;
    rect.Top = SHORT(info.srWindow.Top + top);
    rect.Left = SHORT(info.srWindow.Left + left);
    rect.Bottom = SHORT(rect.Top + rows - 1);
    rect.Right = SHORT(rect.Left + columns - 1);
    std::vector<CHAR_INFO> saved(static_cast<size_t>(rows * columns));
    SMALL_RECT read = rect;
    if (ReadConsoleOutputW(console, saved.data(), COORD{SHORT(columns), SHORT(rows)}, COORD{0, 0}, &read) == 0)
        return false;
    area.open = true;
    area.console = console;
    area.rect = rect;
    area.rows = rows;
    area.columns = columns;
    area.saved = std::move(saved);
    area.shown.clear();
    area.cursor = info.dwCursorPosition;
    area.shape = shape;
    CONSOLE_CURSOR_INFO hidden = shape;
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(console, &hidden);
    return true;
}

bool screenAreaStale() { return false; }

bool showScreenArea(const ScreenCell* cells) {
    if (!area.open) return false;
    const size_t count = size_t(area.rows * area.columns);
    std::vector<CHAR_INFO> out(count);
    for (size_t i = 0; i < count; ++i) {
        const char32_t c = cells[i].character;
        out[i].Char.UnicodeChar = c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0xFFFF
                                      ? L'?' : WCHAR(c);
        out[i].Attributes = cells[i].attribute;
    }
    bool same = area.shown.size() == count;
    for (size_t i = 0; same && i < count; ++i)
        same = out[i].Char.UnicodeChar == area.shown[i].Char.UnicodeChar && out[i].Attributes == area.shown[i].Attributes;
    if (same) return true;
    SMALL_RECT rect = area.rect;
    WriteConsoleOutputW(area.console, out.data(), COORD{SHORT(area.columns), SHORT(area.rows)}, COORD{0, 0}, &rect);
    area.shown = std::move(out);
    return true;
}

void closeScreenArea() {
    if (!area.open) return;
    area.open = false;
    SMALL_RECT rect = area.rect;
    WriteConsoleOutputW(area.console, area.saved.data(), COORD{SHORT(area.columns), SHORT(area.rows)}, COORD{0, 0},
                        &rect);
    SetConsoleCursorPosition(area.console, area.cursor);
    SetConsoleCursorInfo(area.console, &area.shape);
    area.shown.clear();
}

size_t screenCharacters(const char* text, char32_t* out, size_t most) {
    if (*text == '\0' || most == 0) return 0;
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return 0;
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    size_t count = 0;
    for (int i = 0; i + 1 < length && count < most; ++i) {
        char32_t c = char32_t(wide[size_t(i)]);
        if (c >= 0xD800 && c < 0xDC00 && i + 2 < length && wide[size_t(i) + 1] >= 0xDC00 && wide[size_t(i) + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(wide[size_t(i) + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = U'\uFFFD';
        }
        out[count++] = c;
    }
    return count;
}
