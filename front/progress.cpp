// front/progress.cpp - the console line of each entry written from disk.
//
// A line is the verb and the name padded so that the file-name part fills 13 columns, then a
// five-character percent field that is redrawn in place: every update prints the field and
// five backspaces, so the cursor always stands at the start of the field. The ratio at the
// end ("%3d.%d%%\n", six characters) overwrites the field and ends the line.
//
// The figures are integers only. permille() computes a rounded part * 1000 / whole for any
// two 32-bit sizes without a wider product: it scales the part up by ten while that fits,
// and the whole down by ten otherwise.
#include "front/progress.h"

#include <cstdio>
#include <string>

#include "archive/arj_header.h"
#include "base/redraw_pace.h"
#include "base/terminal_text.h"
#include "front/run_settings.h"
#include "platform/platform.h"
#include "select/filename.h"

namespace {

// The largest value whose tenfold still fits in 31 bits, and the largest `done` whose
// hundredfold does.
constexpr uint32_t TENFOLD_LIMIT = 214748364;
constexpr uint32_t HUNDREDFOLD_LIMIT = 21474836;
constexpr uint64_t SIGNED_32_MAX = 0x7FFFFFFF;

// Columns given to the file-name part of a name: an 8.3 name and one blank.
constexpr int NAME_COLUMNS = 13;

}  // namespace

// lineFormat is one of the three verb formats of addFile, each taking a width and a name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void showEntryLine(const char* lineFormat, const char* name) {
    // On a terminal the name is shown with its control characters escaped, padded as shown.
    std::string shown;
    if (isTerminal(stdout)) {
        appendEscaped(shown, name, consoleIsUtf8());
        name = shown.c_str();
    }
    std::printf(lineFormat, int(nameStart(name) - name) + NAME_COLUMNS, name);
#pragma GCC diagnostic pop
    // The line stays open for the percent field; show it now even when the output is a pipe
    // or a file, so that a log shows which file a long run is working on.
    std::fflush(stdout);
}

// Into a log file or a pipe an update that shows the same text as the one before is left
// out: a large file would otherwise write tens of thousands of identical fields into a log.
// On a terminal or console the field is redrawn at most about ten times a second (a console
// can take longer to draw a field than the data take to pack), and the last figure of an
// entry is always drawn before its ratio.
namespace {
bool toConsole = true;
int percentShown = -1;   // the figure of the last field written for the current entry
int percentDue = -1;     // on a console: the figure of the last update, drawn or not
RedrawPace pace;

void drawPercent(int percent) {
    percentShown = percent;
    std::printf("%4d%%\b\b\b\b\b", percent);
}
}  // namespace

void startPercent() {
    if (settings.percentDisplay != -1) return;
    static const bool console = stdoutIsConsole();   // asked once: it stays for the run
    toConsole = console;
    percentShown = 0;
    percentDue = 0;
    startPace(pace);
    std::printf("   0%%\b\b\b\b\b");
}

void updatePercent(uint32_t done, uint32_t total) {
    if (settings.percentDisplay != -1) return;
    const int percent = percentOf(done, total);
    if (!toConsole) {
        if (percent != percentShown) drawPercent(percent);
        return;
    }
    percentDue = percent;
    if (percent == percentShown) return;
    if (done >= total || redrawDue(pace, steadyMilliseconds())) drawPercent(percent);
}

void finishEntryDisplay() {
    // The entry's last figure, when the pace held it back, before the ratio overwrites it.
    if (settings.percentDisplay == -1 && toConsole && percentDue >= 0 && percentDue != percentShown)
        drawPercent(percentDue);
    percentDue = -1;
    showRatio(currentHeader.packedSize(), currentHeader.unpackedSize());
}

void showRatio(uint32_t packedSize, uint32_t originalSize) {
    const int ratio = permille(packedSize, originalSize);
    std::printf("%3d.%d%%\n", ratio / 10, ratio % 10);
}

int percentOf(uint32_t done, uint32_t total) {
    if (done < HUNDREDFOLD_LIMIT && total != 0) return int(done * 100 / total);
    return permille(done, total) / 10;
}

// Sizes are unsigned 32-bit: parts and wholes of 2 GiB and more are taken as they stand, so
// the steps below keep their meaning for every file size the format can describe.
int permille(uint32_t part, uint32_t whole) {
    uint64_t p = part;
    uint64_t w = whole;
    for (int i = 0; i < 3; ++i) {
        if (p > TENFOLD_LIMIT) {
            w /= 10;
        } else {
            p *= 10;
        }
    }
    if (p + w / 2 > SIGNED_32_MAX) {
        p >>= 1;
        w >>= 1;
    }
    if (w == 0) return 0;
    return int((p + w / 2) / w);
}
