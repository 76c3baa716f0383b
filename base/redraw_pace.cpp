// base/redraw_pace.cpp - the steady clock (the platform's) and the pace of redraws.
#include "base/redraw_pace.h"

#include "platform/platform.h"

uint64_t steadyMilliseconds() { return monotonicMilliseconds(); }

void startPace(RedrawPace& pace) { pace.started = false; }

bool redrawDue(RedrawPace& pace, uint64_t now) {
    if (pace.started && now - pace.drawnAt < REDRAW_MS) return false;
    pace.started = true;
    pace.drawnAt = now;
    return true;
}
