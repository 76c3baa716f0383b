// base/redraw_pace_test.cpp - redraws at most one per REDRAW_MS, the first of each entry at once.
#include "base/redraw_pace.h"

#include <gtest/gtest.h>

namespace {

TEST(RedrawPace, OneRedrawPerIntervalAndTheFirstOfAnEntryAtOnce) {
    RedrawPace pace;
    startPace(pace);
    const uint64_t t = 5000;
    EXPECT_TRUE(redrawDue(pace, t));
    EXPECT_FALSE(redrawDue(pace, t));
    EXPECT_FALSE(redrawDue(pace, t + REDRAW_MS - 1));
    EXPECT_TRUE(redrawDue(pace, t + REDRAW_MS));
    EXPECT_FALSE(redrawDue(pace, t + REDRAW_MS + 50));
    EXPECT_TRUE(redrawDue(pace, t + 10 * REDRAW_MS));   // a pause: due at once
    startPace(pace);                                     // the next entry
    EXPECT_TRUE(redrawDue(pace, t + 10 * REDRAW_MS + 1));
    RedrawPace atZero;   // a clock that starts at 0
    startPace(atZero);
    EXPECT_TRUE(redrawDue(atZero, 0));
    EXPECT_FALSE(redrawDue(atZero, 1));
}

}  // namespace
