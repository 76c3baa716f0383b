/* tests/support/fixed_clock.c - preloaded into plov by tests that compare whole archives of two
   runs: time() answers one fixed moment (2021-06-15 10:20:30 UTC), which the main header and
   the password modifier take. */
#include <time.h>

time_t time(time_t* t) {
    if (t) *t = 1623752430;
    return 1623752430;
}
