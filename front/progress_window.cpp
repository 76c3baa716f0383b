// front/progress_window.cpp - the framed progress window of -ti.
//
// Everything is drawn into the window's own grid of cells by a few primitives (text, a run of
// one character, centred text, the box), in parts that each operation names; the screen shows
// the grid at row 3, column 11 and writes only what changed. Drawing is throttled: a change is
// shown at most every 100 ms, except that a file whose name was on the screen is always shown
// finished before the next one replaces it. Row 12, below the box, shows the run's speed and
// the time left once the run has gone two seconds, redone at most twice a second.
//
// The operations run on the main thread only; the workers' progress reaches them through the
// driver, in entry order.
#include "front/progress_window.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/redraw_pace.h"
#include "front/progress.h"
#include "front/run_settings.h"
#include "select/file_list.h"
#include "select/filename.h"

namespace {

// The parts of the window, drawn in the order of drawParts.
constexpr unsigned PART_FRAME = 0x01;
constexpr unsigned PART_ARCHIVE = 0x02;
constexpr unsigned PART_FILE = 0x04;
constexpr unsigned PART_BARS = 0x80;
constexpr unsigned PART_FILE_DONE = 0x100;
constexpr unsigned PART_ADDING = 0x400;
constexpr unsigned PART_UPDATING = 0x800;
constexpr unsigned PART_REPLACING = 0x1000;

constexpr uint8_t WINDOW_ATTRIBUTE = 0x70;   // black on light grey
constexpr int FIELD_LEFT = 6;                // text fields: columns 6 to 50
constexpr int FIELD_WIDTH = 45;
constexpr int BAR_CELLS = 40;                // bars: columns 6 to 45
constexpr int PERCENT_COLUMN = 47;
constexpr int FILE_BAR_ROW = 8;
constexpr int SIZES_ROW = 9;
constexpr int TOTAL_BAR_ROW = 10;
constexpr int SPEED_ROW = 12;
constexpr size_t NAME_WIDTH = 40;            // names are shortened to 40 bytes

constexpr char32_t EMPTY_CELL = U'\u2591';   // ░
constexpr char32_t FULL_CELL = U'\u2588';    // █

constexpr uint64_t SPEED_FIRST_MS = 2000;    // no speed before the run has gone two seconds
constexpr uint64_t SPEED_EVERY_MS = 500;

// The largest done whose fortyfold still fits in 31 bits.
constexpr uint32_t FORTYFOLD_LIMIT = 53687091;


const WindowScreen PLATFORM_SCREEN = {openScreenArea, showScreenArea, screenAreaStale, closeScreenArea,
                                      steadyMilliseconds};
WindowScreen screen = PLATFORM_SCREEN;

ScreenCell cells[WINDOW_ROWS * WINDOW_COLUMNS];

bool windowMode = false;     // opened in this run
bool shown = false;          // on the screen now
int hideDepth = 0;
unsigned currentVerb = 0;
uint32_t fileCells = 0;
uint32_t totalCells = 0;
uint64_t totalBytes = 0;
uint64_t doneBytes = 0;

// The entry being written.
struct CurrentFile {
    bool active = false;
    std::string fullName, storedName, lineFormat, shownName;
    uint32_t size = 0;
    uint32_t done = 0;       // as far as its progress has come
    bool seen = false;       // drawn on the screen while it was the current file
    bool pending = false;    // its names are drawn when the window is next shown
} file;

int filePercentShown = 0;
int totalPercentShown = 0;
bool dirty = false;          // cells changed since they were last shown
uint64_t openedAt = 0;
uint64_t lastShownAt = 0;
uint64_t speedAt = 0;
std::string speedText;

void closeForMessage();
void asideForMessage();
void backAfterMessage();
const MessageScreen MESSAGE_SCREEN = {closeForMessage, asideForMessage, backAfterMessage};

// --- the primitives -------------------------------------------------------------------------

ScreenCell& cellAt(int row, int column) { return cells[row * WINDOW_COLUMNS + column]; }

void putCell(int row, int column, char32_t character) {
    if (row < 0 || row >= WINDOW_ROWS || column < 0 || column >= WINDOW_COLUMNS) return;
    cellAt(row, column) = {character, WINDOW_ATTRIBUTE};
}

void fillCells(int row, int column, char32_t character, int count) {
    for (int i = 0; i < count; ++i) putCell(row, column + i, character);
}

void writeText(int row, int column, const std::u32string& text) {
    for (size_t i = 0; i < text.size(); ++i) putCell(row, column + int(i), text[i]);
}

// Whether a character takes exactly one column of a terminal: not a control, not a combining
// mark, not one of the wide characters of East Asian scripts.
bool takesOneCell(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if ((c >= 0x300 && c < 0x370) || (c >= 0x1AB0 && c < 0x1B00) || (c >= 0x1DC0 && c < 0x1E00) ||
        (c >= 0x20D0 && c < 0x2100) || (c >= 0xFE20 && c < 0xFE30) || c == 0x200B || c == 0x200C ||
        c == 0x200D || c == 0xFEFF)
        return false;
    if ((c >= 0x1100 && c < 0x1160) || (c >= 0x2E80 && c < 0xA4D0) || (c >= 0xAC00 && c < 0xD7A4) ||
        (c >= 0xF900 && c < 0xFB00) || (c >= 0xFE30 && c < 0xFE50) || (c >= 0xFF00 && c < 0xFF61) ||
        (c >= 0xFFE0 && c < 0xFFE7) || (c >= 0x1F300 && c < 0x1FB00) || (c >= 0x20000 && c < 0x3FFFE))
        return false;
    return !(c >= 0xD800 && c < 0xE000) && c < 0x110000;
}

// A literal of ours (ASCII).
std::u32string ascii(const char* text) {
    std::u32string out;
    for (; *text; ++text) out += char32_t(static_cast<unsigned char>(*text));
    return out;
}

// A name shortened to 40 bytes, as the screen shows its characters.
std::u32string shownPath(const std::string& path) {
    char shortened[256];
    const char* const text = shortenPath(path.c_str(), shortened, sizeof shortened, NAME_WIDTH);
    char32_t decoded[256];
    const size_t count = screenCharacters(text, decoded, 256);
    std::u32string out;
    for (size_t i = 0; i < count; ++i) out += takesOneCell(decoded[i]) ? decoded[i] : U'?';
    return out;
}

void centerText(int row, int column, const std::u32string& text, int width) {
    if (text.size() > size_t(width)) return;
    fillCells(row, column, U' ', width);
    writeText(row, column + (width - int(text.size())) / 2, text);
}

void drawBox(int top, int left, int height, int width, const char* title) {
    const int bottom = top + height - 1, right = left + width - 1;
    putCell(top, left, U'\u2554');
    fillCells(top, left + 1, U'\u2550', width - 2);
    putCell(top, right, U'\u2557');
    for (int row = top + 1; row < bottom; ++row) {
        putCell(row, left, U'\u2551');
        putCell(row, right, U'\u2551');
    }
    putCell(bottom, left, U'\u255A');
    fillCells(bottom, left + 1, U'\u2550', width - 2);
    putCell(bottom, right, U'\u255D');
    const std::u32string shownTitle = ascii(title);
    writeText(top, left + (width - int(shownTitle.size())) / 2, shownTitle);
}

void drawWindow() {
    for (int row = 0; row < WINDOW_ROWS; ++row) fillCells(row, 0, U' ', WINDOW_COLUMNS);
    drawBox(1, 3, 11, 51, " PLOV ");
}

void writePercent(int row, int percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", percent);
    writeText(row, PERCENT_COLUMN, ascii(text));
}

std::u32string sizeText(const char* label, uint64_t value) {
    char digits[32];
    groupDigits(value, digits);
    return ascii(label) + ascii(digits);
}

void drawParts(unsigned parts) {
    if (!shown) return;
    if (parts & PART_FRAME) {
        drawWindow();
        centerText(6, FIELD_LEFT, U"as", FIELD_WIDTH);
        if (!speedText.empty()) centerText(SPEED_ROW, FIELD_LEFT, ascii(speedText.c_str()), FIELD_WIDTH);
    }
    const struct {
        unsigned part;
        const char32_t* verb;
        const char32_t* preposition;
    } VERBS[] = {{PART_ADDING, U"Adding the file", U"to"},
                 {PART_UPDATING, U"Updating the file", U"in"},
                 {PART_REPLACING, U"Replacing the file", U"in"}};
    for (const auto& v : VERBS) {
        if ((parts & v.part) == 0) continue;
        centerText(2, FIELD_LEFT, v.verb, FIELD_WIDTH);
        centerText(4, FIELD_LEFT, v.preposition, FIELD_WIDTH);
        currentVerb = v.part;
    }
    if (parts & PART_ARCHIVE) {
        centerText(5, FIELD_LEFT, shownPath(settings.archiveName), FIELD_WIDTH);
        fillCells(3, FIELD_LEFT, U' ', BAR_CELLS);
        fillCells(7, FIELD_LEFT, U' ', BAR_CELLS);
        fillCells(FILE_BAR_ROW, FIELD_LEFT, EMPTY_CELL, BAR_CELLS);
        fillCells(TOTAL_BAR_ROW, FIELD_LEFT, EMPTY_CELL, BAR_CELLS);
        writePercent(FILE_BAR_ROW, 0);
        writePercent(TOTAL_BAR_ROW, 0);
        centerText(SIZES_ROW, 28, sizeText("Total: ", totalBytes), 22);
    }
    if ((parts & PART_FILE) && !file.fullName.empty()) {
        centerText(3, FIELD_LEFT, shownPath(file.fullName), FIELD_WIDTH);
        centerText(7, FIELD_LEFT, shownPath(file.storedName), FIELD_WIDTH);
        fillCells(FILE_BAR_ROW, FIELD_LEFT, EMPTY_CELL, BAR_CELLS);
        writePercent(FILE_BAR_ROW, 0);
        centerText(SIZES_ROW, FIELD_LEFT, sizeText("Size: ", file.size), 22);
    }
    if (parts & PART_BARS) {
        fillCells(FILE_BAR_ROW, FIELD_LEFT, FULL_CELL, int(fileCells));
        fillCells(TOTAL_BAR_ROW, FIELD_LEFT, FULL_CELL, int(totalCells));
    }
    if (parts & PART_FILE_DONE) {
        fillCells(FILE_BAR_ROW, FIELD_LEFT, FULL_CELL, BAR_CELLS);
        writePercent(FILE_BAR_ROW, 100);
    }
    if (parts & (PART_FRAME | PART_ARCHIVE | PART_FILE)) filePercentShown = totalPercentShown = 0;
    if (parts & PART_FILE_DONE) filePercentShown = 100;
    dirty = true;
}

// --- figures --------------------------------------------------------------------------------

// done and size of the run brought to 32 bits with their ratio kept, for the arithmetic of
// front/progress.h.
void narrow(uint64_t& done, uint64_t& size) {
    while (size > UINT32_MAX || done > UINT32_MAX) {
        size >>= 1;
        done >>= 1;
    }
}

uint32_t barCells(uint64_t done64, uint64_t size64) {
    narrow(done64, size64);
    const uint32_t done = uint32_t(done64), size = uint32_t(size64);
    const uint32_t filled = done >= FORTYFOLD_LIMIT || size == 0 ? uint32_t(permille(done, size)) / 25
                                                                   : done * BAR_CELLS / size;
    return filled < uint32_t(BAR_CELLS) ? filled : uint32_t(BAR_CELLS);   // a file that grew
}

int percentShown(uint64_t done, uint64_t size) {
    narrow(done, size);
    const int percent = percentOf(uint32_t(done), uint32_t(size));
    return percent < 999 ? percent : 999;   // the field holds three digits
}

// One bar and its percentage: the bar never shrinks.
void advanceBar(int row, uint32_t& drawnCells, int& drawnPercent, uint64_t done, uint64_t size) {
    const uint32_t filled = barCells(done, size);
    if (filled > drawnCells) {
        fillCells(row, FIELD_LEFT + int(drawnCells), FULL_CELL, int(filled - drawnCells));
        drawnCells = filled;
        dirty = true;
    }
    const int percent = percentShown(done, size);
    if (percent != drawnPercent) {
        writePercent(row, percent);
        drawnPercent = percent;
        dirty = true;
    }
}

std::string speedLine(uint64_t now) {
    const uint64_t elapsed = now - openedAt;
    uint64_t done = doneBytes + (file.active ? file.done : 0);
    const double rate = double(done) * 1000.0 / double(elapsed);
    char text[64];
    int used = rate >= 1e6 ? std::snprintf(text, sizeof text, "%.1f MB/s", rate / 1e6)
                           : std::snprintf(text, sizeof text, "%.0f KB/s", rate / 1e3);
    if (done > totalBytes) done = totalBytes;
    if (rate > 0) {
        const uint64_t left = uint64_t(double(totalBytes - done) / rate + 0.5);
        if (left >= 3600) {
            std::snprintf(text + used, sizeof text - size_t(used), "  %u:%02u:%02u left",
                          unsigned(left / 3600), unsigned(left / 60 % 60), unsigned(left % 60));
        } else {
            std::snprintf(text + used, sizeof text - size_t(used), "  %u:%02u left", unsigned(left / 60),
                          unsigned(left % 60));
        }
    }
    return text;
}

// --- showing --------------------------------------------------------------------------------

void setMessageHooks(bool open) { messageScreen = open ? &MESSAGE_SCREEN : nullptr; }

// The screen could not hold the window any more: the console lines from here on, beginning
// with the line of the file being written.
void lostScreen() {
    shown = false;
    windowMode = false;
    hideDepth = 0;
    setMessageHooks(false);
    if (file.active) {
        showEntryLine(file.lineFormat.c_str(), file.shownName.c_str());
        startPercent();
        updatePercent(file.done, file.size);
    }
}

// Shows what changed when the last showing is 100 ms ago (force: at once). The names of a new
// file are drawn only then: most files of a large tree are never on the screen.
void present(bool force) {
    if (!shown) return;
    const uint64_t now = screen.milliseconds();
    const bool stale = screen.stale();
    const bool due = force || stale || now - lastShownAt >= REDRAW_MS;
    if (due && file.pending) {
        file.pending = false;
        drawParts(PART_FILE);
        fillCells(FILE_BAR_ROW, FIELD_LEFT, FULL_CELL, int(fileCells));
        writePercent(FILE_BAR_ROW, percentShown(file.done, file.size));
        filePercentShown = percentShown(file.done, file.size);
    }
    if (now - openedAt >= SPEED_FIRST_MS && (speedText.empty() || now - speedAt >= SPEED_EVERY_MS)) {
        speedText = speedLine(now);
        speedAt = now;
        centerText(SPEED_ROW, FIELD_LEFT, ascii(speedText.c_str()), FIELD_WIDTH);
        dirty = true;
    }
    if ((!dirty && !stale) || !due) return;
    if (!screen.show(cells)) {
        lostScreen();
        return;
    }
    lastShownAt = now;
    dirty = false;
    if (file.active) file.seen = true;
}

void closeForMessage() { closeWindow(); }
void asideForMessage() { hideWindow(); }
void backAfterMessage() { showWindow(); }

}  // namespace

void useWindowScreen(const WindowScreen& replacement) { screen = replacement; }
const WindowScreen& platformWindowScreen() { return PLATFORM_SCREEN; }

void openWindow() {
    if (settings.framedWindow == 0 || windowMode) return;
    if (!screen.open(WINDOW_TOP, WINDOW_LEFT, WINDOW_ROWS, WINDOW_COLUMNS)) return;
    windowMode = shown = true;
    hideDepth = 0;
    openedAt = screen.milliseconds();
    lastShownAt = openedAt;
    speedText.clear();
    totalBytes = doneBytes = 0;
    fileCells = totalCells = 0;
    file = CurrentFile{};
    setMessageHooks(true);
    drawParts(PART_FRAME);
    drawParts(settings.command == 'a' ? PART_REPLACING : PART_UPDATING);
    present(true);
}

void showTotals(uint64_t total) {
    if (!shown) return;
    totalBytes = total;
    doneBytes = 0;
    totalCells = 0;
    drawParts(PART_ARCHIVE);
    present(true);
}

void setAddingVerb() {
    drawParts(PART_ADDING);
    present(false);
}

void beginFile(const char* fullName, const char* storedName, uint32_t size, const char* lineFormat,
               const char* shownName) {
    if (!windowMode) {   // no window in this run: the console line alone
        showEntryLine(lineFormat, shownName);
        return;
    }
    if (file.active) doneBytes += file.size;   // left out (it could not be read): the run is past it
    file.active = true;
    file.fullName = fullName;
    file.storedName = storedName;
    file.lineFormat = lineFormat;
    file.shownName = shownName;
    file.size = size;
    file.done = 0;
    file.seen = false;
    if (!shown) {
        showEntryLine(lineFormat, shownName);
        return;
    }
    file.pending = true;
    fileCells = 0;            // the bar of the new file starts empty, as its part draws it
    filePercentShown = 0;
    dirty = true;
    present(false);
}

void beginFile(const FileEntry& entry, const char* lineFormat) {
    beginFile(fullName(entry), storedName(entry), entry.size, lineFormat, displayName(entry));
}

void resetFileBar() {
    if (!shown) {
        startPercent();
        return;
    }
    fileCells = 0;
    filePercentShown = 0;
}

void updateProgress(uint32_t done, uint32_t size) {
    if (!shown) {
        updatePercent(done, size);
        return;
    }
    file.done = done;
    advanceBar(FILE_BAR_ROW, fileCells, filePercentShown, done, size);
    advanceBar(TOTAL_BAR_ROW, totalCells, totalPercentShown, doneBytes + done, totalBytes);
    present(false);
}

void endFile() {
    if (!windowMode) {
        finishEntryDisplay();
        return;
    }
    doneBytes += file.size;
    if (!shown) {
        finishEntryDisplay();
        file.active = false;
        return;
    }
    file.done = file.size;
    if (file.seen) {   // the end of a file that was on the screen is always shown
        drawParts(PART_FILE_DONE);
        present(true);
    }
    if (settings.showRatios != 0) {
        hideWindow();
        showEntryLine(file.lineFormat.c_str(), file.shownName.c_str());
        finishEntryDisplay();
        showWindow();
    }
    file.active = false;
}

void closeWindow() {
    if (shown) screen.close();
    shown = false;
    windowMode = false;
    hideDepth = 0;
    setMessageHooks(false);
}

void hideWindow() {
    if (!windowMode) return;
    if (hideDepth++ == 0 && shown) {
        screen.close();
        shown = false;
    }
}

void showWindow() {
    if (hideDepth == 0) return;
    if (--hideDepth != 0 || !windowMode) return;
    if (!screen.open(WINDOW_TOP, WINDOW_LEFT, WINDOW_ROWS, WINDOW_COLUMNS)) {
        windowMode = false;   // the console lines from here on
        setMessageHooks(false);
        return;
    }
    shown = true;
    drawParts(currentVerb | 0xFF);   // with the names of the file written last
    present(true);
}

const ScreenCell* windowCells() { return cells; }
bool windowShown() { return shown; }

void groupDigits(uint64_t value, char (&out)[32]) {
    char digits[24];
    const int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) out[used++] = ',';
        out[used++] = digits[i];
    }
    out[used] = '\0';
}
