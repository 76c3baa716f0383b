// tests/support/window_probe_main.cpp - the framed progress window of a run of a few files,
// drawn on the real terminal by the POSIX screen, one step at a time, for the tests that
// compare a terminal's screen with the window's cells.
//
//   window_probe DIR
//
// Step N runs when the file DIR/goN appears; afterwards the window's cells (13 rows of 57,
// UTF-8) are in DIR/cellsN, or "closed" when the window is no longer shown. Between steps the
// last progress is given again every 20 ms, so that the window follows a change of the
// terminal's size. The clock is the probe's: 200 ms a step, so that each step is drawn.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "front/progress_window.h"
#include "front/run_settings.h"

namespace {

uint64_t clockNow = 10000;
uint64_t probeClock() { return clockNow; }

std::string dir;
uint32_t lastDone = 0, lastSize = 0;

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

void dumpCells(int step) {
    std::string text;
    if (!windowShown()) {
        text = "closed\n";
    } else {
        const ScreenCell* cells = windowCells();
        for (int r = 0; r < WINDOW_ROWS; ++r) {
            for (int c = 0; c < WINDOW_COLUMNS; ++c) appendUtf8(text, cells[r * WINDOW_COLUMNS + c].character);
            text += '\n';
        }
    }
    const std::string name = dir + "/cells" + std::to_string(step);
    FILE* f = std::fopen((name + ".part").c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename((name + ".part").c_str(), name.c_str());
}

void waitFor(int step) {
    const std::string name = dir + "/go" + std::to_string(step);
    while (access(name.c_str(), F_OK) != 0) {
        usleep(20000);
        if (lastSize != 0) updateProgress(lastDone, lastSize);
    }
}

void progress(uint32_t done, uint32_t size) {
    clockNow += 200;
    lastDone = done;
    lastSize = size;
    updateProgress(done, size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    dir = argv[1];
    settings.framedWindow = -1;
    settings.command = 'a';
    std::strcpy(settings.archiveName, "backup.arj");
    WindowScreen screen = platformWindowScreen();
    screen.milliseconds = probeClock;
    useWindowScreen(screen);

    waitFor(0);
    openWindow();
    showTotals(3000000);
    setAddingVerb();
    beginFile("docs/notes.txt", "docs/notes.txt", 1000000, "Adding    %-*s  ", "docs/notes.txt");
    resetFileBar();
    progress(250000, 1000000);
    dumpCells(0);

    waitFor(1);
    progress(1000000, 1000000);
    endFile();
    // A name of two bytes a character, and one the terminal shows in two columns: a '?' then.
    beginFile("docs/\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82-\xe4\xb8\xad.txt", "docs/report.txt", 2000000,
              "Adding    %-*s  ", "docs/report.txt");
    resetFileBar();
    clockNow += 2000;   // the speed row comes after two seconds
    progress(1500000, 2000000);
    dumpCells(1);

    waitFor(2);   // the terminal has changed its size meanwhile
    progress(1600000, 2000000);
    dumpCells(2);

    waitFor(3);   // now too small: the console lines
    progress(1700000, 2000000);
    dumpCells(3);

    waitFor(4);
    progress(2000000, 2000000);
    endFile();
    closeWindow();
    dumpCells(4);
    return 0;
}
