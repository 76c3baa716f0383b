// platform/posix/screen.cpp - the framed progress window's area on a terminal.
//
// A terminal cannot be read back, so the area is drawn on the terminal's alternate screen: the
// cursor and the lines the user had stay on the normal screen, and leaving the alternate
// screen shows them again with the cursor where it was. The cells go out as ANSI sequences,
// the frame and bars in box-drawing characters when the locale's character set is UTF-8 and in
// ASCII otherwise; only the cells that changed are written, each change in one write. A change
// of the terminal's size (SIGWINCH: its handler only sets a flag) is seen at the next drawing:
// the area is drawn whole again, or closed when it no longer fits. A stop from the keyboard
// (SIGTSTP) is taken on the main thread at its next poll: the normal screen and the cursor come
// back while the run is stopped, and the window is drawn anew when it goes on; a SIGSTOP, which
// cannot be caught, gets the window drawn anew at the SIGCONT.
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_io.h"

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspendAsked = 0;

void noteResize(int) { resized = 1; }
void noteSuspend(int) { suspendAsked = 1; }

constexpr const char ENTER[] = "\033[?1049h\033[0m\033[2J\033[?25l";   // alternate screen, cursor hidden
constexpr const char LEAVE[] = "\033[0m\033[?25h\033[?1049l";           // the normal screen and its cursor

struct Area {
    bool open = false;
    int top = 0, left = 0, rows = 0, columns = 0;
    bool utf8 = false;
    std::vector<ScreenCell> shown;   // empty: nothing drawn since the area was opened
    struct sigaction previousResize = {}, previousSuspend = {}, previousContinue = {};
    bool suspendHandled = false;     // SIGTSTP was not ignored: ours while the area is open
} area;

void handle(int signalNumber, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, previous);
}

void writeTerminal(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t done = write(STDOUT_FILENO, p, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;   // the terminal has gone: the hang-up ends the run
        p += done;
        left -= size_t(done);
    }
}

bool fits(int top, int left, int rows, int columns) {
    struct winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    return int(size.ws_row) >= top + rows && int(size.ws_col) >= left + columns;
}

// The ANSI colour of each of the PC's eight colours (blue and red, cyan and brown swap places).
constexpr int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendAttribute(std::string& out, uint8_t attribute) {
    const int foreground = attribute & 0x0F, background = attribute >> 4 & 0x07;
    out += "\033[0;";
    out += std::to_string((foreground & 8 ? 90 : 30) + ANSI_COLOUR[foreground & 7]);
    out += ';';
    out += std::to_string(40 + ANSI_COLOUR[background]);
    out += 'm';
}

// The frame and bar characters in ASCII, for a terminal whose character set may not have them.
char asciiFor(char32_t c) {
    switch (c) {
    case U'\u2554': case U'\u2557': case U'\u255A': case U'\u255D': return '+';
    case U'\u2550': return '-';
    case U'\u2551': return '|';
    case U'\u2588': return '#';
    case U'\u2591': return '.';
    default: return c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
}

void appendCharacter(std::string& out, char32_t c) {
    if (!area.utf8 || c < 0x80) {
        out += asciiFor(c);   // controls never reach the terminal
        return;
    }
    if ((c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c >= 0x110000) {
        out += '?';
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool openScreenArea(int top, int left, int rows, int columns) {
    if (area.open || isatty(STDOUT_FILENO) != 1) return false;
    const char* const term = getenv("TERM");
    if (term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0) return false;
    if (!fits(top, left, rows, columns)) return false;
    area.open = true;
    area.top = top;
    area.left = left;
    area.rows = rows;
    area.columns = columns;
    area.utf8 = consoleIsUtf8();
    area.shown.clear();
    resized = 0;
    suspendAsked = 0;
    handle(SIGWINCH, noteResize, &area.previousResize);
    handle(SIGCONT, noteResize, &area.previousContinue);
    struct sigaction before = {};
    area.suspendHandled = sigaction(SIGTSTP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN;
    if (area.suspendHandled) handle(SIGTSTP, noteSuspend, &area.previousSuspend);
    writeTerminal(ENTER);   // the cursor is saved with the normal screen
    return true;
}

bool screenAreaStale() {
    posix_io::suspendScreenIfAsked();
    return area.open && resized != 0;
}

bool showScreenArea(const ScreenCell* cells) {
    posix_io::suspendScreenIfAsked();
    if (!area.open) return false;
    std::string out;
    if (resized != 0) {
        resized = 0;
        if (!fits(area.top, area.left, area.rows, area.columns)) {
            closeScreenArea();
            return false;
        }
        area.shown.clear();
        out += "\033[0m\033[2J";
    }
    const bool whole = area.shown.empty();
    if (whole) area.shown.assign(size_t(area.rows * area.columns), ScreenCell{U'\0', 0});
    int attribute = -1;
    for (int row = 0; row < area.rows; ++row) {
        const ScreenCell* const line = cells + row * area.columns;
        ScreenCell* const before = area.shown.data() + row * area.columns;
        int first = 0, last = area.columns - 1;
        while (first <= last && line[first] == before[first]) ++first;
        while (last >= first && line[last] == before[last]) --last;
        if (first > last) continue;
        out += "\033[" + std::to_string(area.top + row + 1) + ';' + std::to_string(area.left + first + 1) + 'H';
        for (int column = first; column <= last; ++column) {
            if (line[column].attribute != attribute) {
                attribute = line[column].attribute;
                appendAttribute(out, uint8_t(attribute));
            }
            appendCharacter(out, line[column].character);
            before[column] = line[column];
        }
    }
    if (out.empty()) return true;
    out += "\033[0m";
    writeTerminal(out);
    return true;
}

void closeScreenArea() {
    if (!area.open) return;
    area.open = false;
    area.shown.clear();
    writeTerminal(LEAVE);
    sigaction(SIGWINCH, &area.previousResize, nullptr);
    sigaction(SIGCONT, &area.previousContinue, nullptr);
    if (area.suspendHandled) {
        sigaction(SIGTSTP, &area.previousSuspend, nullptr);
        if (suspendAsked != 0) raise(SIGTSTP);   // the stop asked for meanwhile, as it would have come
    }
    suspendAsked = 0;
}

void posix_io::suspendScreenIfAsked() {
    if (suspendAsked == 0 || !area.open) return;
    suspendAsked = 0;
    writeTerminal(LEAVE);
    struct sigaction ours = {}, standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &ours);
    raise(SIGTSTP);   // stopped here until continued
    sigaction(SIGTSTP, &ours, nullptr);
    writeTerminal(ENTER);
    resized = 1;      // drawn whole, at the size the terminal has now
}

size_t screenCharacters(const char* text, char32_t* out, size_t most) {
    const bool utf8 = consoleIsUtf8();
    size_t count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0 && count < most) {
        if (*p < 0x80) {
            out[count++] = *p++;
            continue;
        }
        if (!utf8) {
            out[count++] = U'\uFFFD';
            ++p;
            continue;
        }
        const int extra = *p >= 0xF0 && *p < 0xF5 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC2 && *p < 0xE0 ? 1 : -1;
        char32_t c = extra == 3 ? *p & 0x07u : extra == 2 ? *p & 0x0Fu : *p & 0x1Fu;
        int taken = 1;
        bool good = extra > 0 && *p < 0xF5;
        for (int i = 1; good && i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                good = false;
                break;
            }
            c = c << 6 | (p[i] & 0x3Fu);
            taken = i + 1;
        }
        // Overlong forms, surrogates and values beyond U+10FFFF do not decode.
        if (good && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                     (c >= 0xD800 && c < 0xE000)))
            good = false;
        out[count++] = good ? c : U'\uFFFD';
        p += good ? extra + 1 : taken;
    }
    return count;
}
