/* platform/dos32/libc/time.c - time from DOS (local date and time, taken as the program's
   only time zone) and a monotonic clock from the BIOS tick count (18.2 ticks a second). */
#include "dosx.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

/* Centuries are leap years only when divisible by 400: 2000 is, 1900 is not. */
static int isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

/* Days from 1970-01-01 to the date, negative before it. The month must be 1 to 12, since it
   indexes the table unchecked. For 1972-03-01: 730 days for two years, 59 before March, 1 leap
   day, 0 for the day, giving 790. */
static long long daysFromCivil(int year, int month, int day) {
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    long long days = 0;
    for (int y = 1970; y < year; ++y) days += isLeap(y) ? 366 : 365;
    for (int y = year; y < 1970; ++y) days -= isLeap(y) ? 366 : 365;
    days += before[month - 1] + (month > 2 && isLeap(year)) + day - 1;
    return days;
}

/* Fields may lie outside their usual ranges: the month is folded into the year, and the rest is
   summed as seconds from the first of that month, so January 32 becomes February 1. */
time_t mktime(struct tm* t) {
    int year = t->tm_year + 1900, month = t->tm_mon;
    year += month / 12;
    month %= 12;
    /* Remainders keep the sign of the dividend: month -1 gives year + 0 and remainder -1, which
       becomes December of the year before. */
    if (month < 0) month += 12, --year;
    long long seconds = daysFromCivil(year, month + 1, 1) * 86400 + (long long)(t->tm_mday - 1) * 86400 +
                        t->tm_hour * 3600LL + t->tm_min * 60LL + t->tm_sec;
    time_t result = (time_t)seconds;
    /* Writes the normalised fields back into the caller's structure, including weekday and day of
       the year. */
    gmtime_r(&result, t);
    return result;
}

time_t timegm(struct tm* t) { return mktime(t); }

struct tm* gmtime_r(const time_t* when, struct tm* t) {
    long long seconds = *when;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    /* Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1 with
       86399 seconds, that is 23:59:59 on 1969-12-31. */
    if (rest < 0) rest += 86400, --days;
    t->tm_hour = (int)(rest / 3600);
    t->tm_min = (int)(rest / 60 % 60);
    t->tm_sec = (int)(rest % 60);
    /* The 11 is Thursday's 4 plus 7, which keeps the sum positive for negative days: day -1 gives
       10 % 7 = 3, a Wednesday. */
    t->tm_wday = (int)((days % 7 + 11) % 7);          /* 1970-01-01 was a Thursday */
    int year = 1970;
    /* Moves one year at a time, in either direction, until days is a valid day index within year. */
    for (;;) {
        int length = isLeap(year) ? 366 : 365;
        if (days < 0) {
            --year;
            days += isLeap(year) ? 366 : 365;
        } else if (days >= length) {
            days -= length;
            ++year;
        } else {
            break;
        }
    }
    t->tm_year = year - 1900;
    t->tm_yday = (int)days;
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    /* Ends by December at the latest, because days is already less than the length of the year. */
    for (;; ++month) {
        int length = lengths[month] + (month == 1 && isLeap(year));
        if (days < length) break;
        days -= length;
    }
    t->tm_mon = month;
    t->tm_mday = (int)days + 1;
    t->tm_isdst = 0;
    return t;
}

struct tm* localtime_r(const time_t* when, struct tm* t) { return gmtime_r(when, t); }

struct tm* gmtime(const time_t* when) {
    /* One buffer serves gmtime and localtime, so the next call to either overwrites the earlier
       result. */
    static struct tm t;
    return gmtime_r(when, &t);
}

struct tm* localtime(const time_t* when) { return gmtime(when); }

/* The DOS date and time, read so that a midnight between the two calls cannot mix days. */
static time_t dosNow(long* hundredths) {
    struct DosRegisters date, clock, again;
    for (;;) {
        memset(&date, 0, sizeof date);
        date.eax = 0x2A00;
        __dosx_int21(&date);
        memset(&clock, 0, sizeof clock);
        clock.eax = 0x2C00;
        __dosx_int21(&clock);
        memset(&again, 0, sizeof again);
        again.eax = 0x2A00;
        __dosx_int21(&again);
        /* The low half of edx holds month and day, which change at every midnight. If they differ,
           the clock reading may belong to either date, so everything is read again. */
        if ((again.edx & 0xFFFF) == (date.edx & 0xFFFF)) break;
    }
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = (int)(date.ecx & 0xFFFF) - 1900;
    t.tm_mon = (int)((date.edx >> 8) & 0xFF) - 1;
    t.tm_mday = (int)(date.edx & 0xFF);
    t.tm_hour = (int)((clock.ecx >> 8) & 0xFF);
    t.tm_min = (int)(clock.ecx & 0xFF);
    t.tm_sec = (int)((clock.edx >> 8) & 0xFF);
    if (hundredths) *hundredths = (long)(clock.edx & 0xFF);
    return mktime(&t);
}

time_t time(time_t* out) {
    time_t now = dosNow(0);
    if (out) *out = now;
    return now;
}

/* BIOS ticks since midnight at 0040:006C, with the days counted across midnight. */
static unsigned long long monotonicTicks(void) {
    static uint32_t last;
    static unsigned long long days;
    uint32_t ticks;
    copyFromLow(&ticks, 0x46C, 4);
    /* The BIOS count restarts at midnight, so a smaller value than last time counts as one more
       day. Only one midnight is noticed per call. */
    if (ticks < last) ++days;
    last = ticks;
    /* 0x1800B0 is the number of ticks in a day, 1573040. */
    return days * 0x1800B0ull + ticks;
}

int clock_gettime(clockid_t clock, struct timespec* out) {
    if (clock == CLOCK_REALTIME) {
        long hundredths;
        out->tv_sec = dosNow(&hundredths);
        /* DOS gives hundredths, each 10,000,000 ns: 37 becomes 370,000,000. */
        out->tv_nsec = hundredths * 10000000L;
        return 0;
    }
    /* 1 tick = 65536 / 1193182 s */
    unsigned long long ticks = monotonicTicks();
    /* Every clock other than CLOCK_REALTIME comes here. With 19 ticks the product is
       1,043,583,341, split into 1 s and 43,583,341 ns. */
    unsigned long long nanoseconds = ticks * 54925439ull;
    out->tv_sec = (time_t)(nanoseconds / 1000000000ull);
    out->tv_nsec = (long)(nanoseconds % 1000000000ull);
    return 0;
}

int gettimeofday(struct timeval* out, void* zone) {
    (void)zone;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    out->tv_sec = now.tv_sec;
    out->tv_usec = now.tv_nsec / 1000;
    return 0;
}

clock_t clock(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    /* The count starts from the tick counter's midnight rather than program start, so use the
       difference between two calls. */
    return (clock_t)(now.tv_sec * CLOCKS_PER_SEC + now.tv_nsec / (1000000000 / CLOCKS_PER_SEC));
}

/* strftime: %Y %m %d %H %M %S %y %j %e %%; others are copied as they stand. */
size_t strftime(char* out, size_t size, const char* format, const struct tm* t) {
    size_t n = 0;
    for (const char* f = format; *f; ++f) {
        char field[16];
        /* Points at field unless a case below substitutes a literal. */
        const char* text = field;
        if (*f != '%') {
            field[0] = *f;
            field[1] = '\0';
        } else {
            ++f;
            switch (*f) {
            case 'Y': snprintf(field, sizeof field, "%04d", t->tm_year + 1900); break;
            case 'y': snprintf(field, sizeof field, "%02d", (t->tm_year + 1900) % 100); break;
            case 'm': snprintf(field, sizeof field, "%02d", t->tm_mon + 1); break;
            case 'd': snprintf(field, sizeof field, "%02d", t->tm_mday); break;
            case 'e': snprintf(field, sizeof field, "%2d", t->tm_mday); break;
            case 'H': snprintf(field, sizeof field, "%02d", t->tm_hour); break;
            case 'M': snprintf(field, sizeof field, "%02d", t->tm_min); break;
            case 'S': snprintf(field, sizeof field, "%02d", t->tm_sec); break;
            case 'j': snprintf(field, sizeof field, "%03d", t->tm_yday + 1); break;
            case '%': text = "%"; break;
            /* A lone % at the end yields nothing. Stepping back lets the loop's increment land on
               the terminator again instead of passing it. */
            case '\0': --f; text = ""; break;
            default: snprintf(field, sizeof field, "%%%c", *f); break;
            }
        }
        size_t length = strlen(text);
        /* Using >= keeps a byte for the terminator: "%Y" with a four-digit year needs size 5. On
           failure the output may be partly written and unterminated. */
        if (n + length >= size) return 0;
        memcpy(out + n, text, length);
        n += length;
    }
    /* Reached with n >= size only when size is 0 and the format is empty. */
    if (n >= size) return 0;
    out[n] = '\0';
    return n;
}
