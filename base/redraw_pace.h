// base/redraw_pace.h - the pace of what is redrawn in place on a terminal or console: the
// percent field of an entry, the framed window. Each redraw is a write to the terminal, and a
// console can take a long time for one (a Windows console, wine's above all): a run that
// redrew at every step of its data would spend more time drawing than packing. At most about
// ten redraws a second look the same to the eye.
#pragma once

#include <cstdint>

inline constexpr uint64_t REDRAW_MS = 100;   // at most about ten redraws a second

// Milliseconds of a steady clock, any origin.
uint64_t steadyMilliseconds();

// When a figure was drawn last. startPace at the start of each entry: its first redraw is due
// at once.
struct RedrawPace {
    uint64_t drawnAt = 0;
    bool started = false;
};
void startPace(RedrawPace& pace);
// True when a redraw is due at now (steadyMilliseconds): the first after startPace, or one
// REDRAW_MS or more after the one before; the caller then draws, and the time is kept.
bool redrawDue(RedrawPace& pace, uint64_t now);
