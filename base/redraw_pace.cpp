// base/redraw_pace.cpp - the steady clock and the pace of redraws.
#include "base/redraw_pace.h"

#include <chrono>

uint64_t steadyMilliseconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void startPace(RedrawPace& pace) { pace.started = false; }

bool redrawDue(RedrawPace& pace, uint64_t now) {
    if (pace.started && now - pace.drawnAt < REDRAW_MS) return false;
    pace.started = true;
    pace.drawnAt = now;
    return true;
}
