/* platform/dos32/libc/stdlib.c - the way out (exit, atexit, abort), errno, the environment,
   number parsing, sorting, assertions and error texts. */
#include "dosx.h"

#include <assert.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Ends the program and supplies the general helpers of the library around a few static variables:
   errno, the exit list and the random state. Registered handlers collect in one fixed table, which
   exit empties before calling loaderExit; abort and _Exit go to loaderExit directly. The strto
   functions share parseUnsigned, which reports sign and overflow apart from the value, so that
   each caller can apply the limits of its own type. */
static int errorNumber;
int* __errno_location(void) { return &errorNumber; }

/* atexit, __cxa_atexit (static destructors) and __cxa_thread_atexit (thread-local ones of the
   one thread) share one list, run in reverse order of registration. */
typedef struct ExitCall {
    void (*function)(void*);
    void* argument;
    /* Nonzero for entries from atexit, whose functions take no argument; the others are called
       with theirs. It selects the type the pointer is cast back to before the call. */
    int plain;
} ExitCall;
enum { EXIT_CALLS = 64 };
static ExitCall exitCalls[EXIT_CALLS];
static int exitCount;
static int exiting;

int __cxa_atexit(void (*function)(void*), void* argument, void* dso) {
    (void)dso;
    /* The table does not grow: once its 64 shared places are taken, registration fails with -1. */
    if (exitCount == EXIT_CALLS) return -1;
    exitCalls[exitCount++] = (ExitCall){function, argument, 0};
    return 0;
}

int __cxa_thread_atexit(void (*function)(void*), void* object, void* dso) {
    return __cxa_atexit(function, object, dso);
}

int __cxa_thread_atexit_impl(void (*function)(void*), void* object, void* dso) {
    return __cxa_atexit(function, object, dso);
}

int atexit(void (*function)(void)) {
    if (exitCount == EXIT_CALLS) return -1;
    exitCalls[exitCount++] = (ExitCall){(void (*)(void*))function, 0, 1};
    return 0;
}

void __dosx_run_atexit(void) {
    while (exitCount > 0) {
        /* The entry is copied and its place given up before the call. A handler may therefore
           register another one, which takes the free place and runs next. */
        ExitCall call = exitCalls[--exitCount];
        if (call.plain) ((void (*)(void))call.function)();
        else call.function(call.argument);
    }
}

void exit(int code) {
    /* A handler that itself calls exit must not start the list again; it goes straight to
       loaderExit, and the handlers still waiting are skipped. */
    if (!exiting) {
        exiting = 1;
        __dosx_run_atexit();
    }
    loaderExit(code);
}

void _Exit(int code) { loaderExit(code); }
void _exit(int code) { loaderExit(code); }

/* An uncaught exception and a failed assertion end here: a message, then exit code 2 (the
   program's code for an internal error), without the exit handlers. */
void abort(void) {
    static const char text[] = "Abnormal program termination\r\n";
    /* Writes to handle 2 directly, without formatting, streams or the heap, which may be unusable
       by now. The terminator is left out of the length. */
    __dosx_write(2, text, sizeof text - 1);
    loaderExit(2);
}

void __assert_fail(const char* expression, const char* file, unsigned line, const char* function) {
    fprintf(stderr, "Assertion failed: %s, %s:%u (%s)\n", expression, file, line, function);
    abort();
}

extern char** environ;

/* The '=' must follow the name at once, or "PATH" would also match "PATHEXT=...". The result
   points into the environment string itself, not at a copy. */
char* getenv(const char* name) {
    size_t length = strlen(name);
    if (!environ) return 0;
    for (char** p = environ; *p; ++p)
        if (!strncmp(*p, name, length) && (*p)[length] == '=') return *p + length + 1;
    return 0;
}

char* secure_getenv(const char* name) { return getenv(name); }

static unsigned long long parseUnsigned(const char* text, char** end, int base, int* negative,
                                        int* overflow) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    *negative = 0;
    if (*p == '-' || *p == '+') *negative = *p++ == '-';
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] | 32) == 'x') {
        p += 2;
        base = 16;
    } else if (base == 0) {
        /* The leading 0 is not skipped, so it counts as a digit: "0" alone parses as 0 with the
           end behind it, and "017" gives 15. */
        base = *p == '0' ? 8 : 10;
    }
    unsigned long long value = 0;
    const char* digits = p;
    *overflow = 0;
    for (;; ++p) {
        /* Setting bit 32 folds upper case into lower case. Anything that is no digit or letter
           gives 99, which is above every valid base and ends the loop. */
        int d = *p >= '0' && *p <= '9' ? *p - '0'
                : (*p | 32) >= 'a' && (*p | 32) <= 'z' ? (*p | 32) - 'a' + 10 : 99;
        if (d >= base) break;
        /* Tested before multiplying, as the product would wrap unnoticed. In base 10,
           1844674407370955161 followed by 5 just fits, followed by 6 it does not. The loop runs on
           after an overflow so that end still lands behind the last digit. */
        if (value > (~0ull - (unsigned)d) / (unsigned)base) *overflow = 1;
        value = value * (unsigned)base + (unsigned)d;
    }
    if (end) *end = (char*)(p == digits ? text : p);
    return value;
}

unsigned long long strtoull(const char* text, char** end, int base) {
    int negative, overflow;
    unsigned long long v = parseUnsigned(text, end, base, &negative, &overflow);
    if (overflow) {
        errno = ERANGE;
        return ~0ull;
    }
    return negative ? 0 - v : v;
}

long long strtoll(const char* text, char** end, int base) {
    int negative, overflow;
    unsigned long long v = parseUnsigned(text, end, base, &negative, &overflow);
    /* The negative range reaches one further than the positive one, so the magnitude of LLONG_MIN
       is accepted only with a minus sign. */
    if (overflow || v > (negative ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX)) {
        errno = ERANGE;
        return negative ? LLONG_MIN : LLONG_MAX;
    }
    /* The negation is done unsigned, because LLONG_MIN has no positive counterpart in long long. */
    return negative ? (long long)(0 - v) : (long long)v;
}

unsigned long strtoul(const char* text, char** end, int base) {
    int negative, overflow;
    unsigned long long v = parseUnsigned(text, end, base, &negative, &overflow);
    if (overflow || v > ULONG_MAX) {
        errno = ERANGE;
        return ULONG_MAX;
    }
    return negative ? (unsigned long)(0 - v) : (unsigned long)v;
}

long strtol(const char* text, char** end, int base) {
    long long v = strtoll(text, end, base);
    /* long has 32 bits here, so a value that strtoll accepts may still be too large: "3000000000"
       becomes 2147483647 with ERANGE. */
    if (v > LONG_MAX) {
        errno = ERANGE;
        return LONG_MAX;
    }
    if (v < LONG_MIN) {
        errno = ERANGE;
        return LONG_MIN;
    }
    return (long)v;
}

int atoi(const char* text) { return (int)strtol(text, 0, 10); }
long atol(const char* text) { return strtol(text, 0, 10); }
int abs(int v) { return v < 0 ? -v : v; }
long labs(long v) { return v < 0 ? -v : v; }
long long llabs(long long v) { return v < 0 ? -v : v; }

static void swapBytes(char* a, char* b, size_t size) {
    while (size--) {
        char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Shell sort: no recursion, no extra memory. */
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    char* items = (char*)base;
    /* For 10 items the gaps are 5, 2 and 1; the last pass is a plain insertion sort, which
       guarantees the order. Equal items may change places. The test j >= gap comes first so that j
       - gap can't wrap below zero. */
    for (size_t gap = count / 2; gap > 0; gap /= 2)
        for (size_t i = gap; i < count; ++i)
            for (size_t j = i; j >= gap && compare(items + (j - gap) * size, items + j * size) > 0; j -= gap)
                swapBytes(items + (j - gap) * size, items + j * size, size);
}

void* bsearch(const void* key, const void* base, size_t count, size_t size,
              int (*compare)(const void*, const void*)) {
    const char* items = (const char*)base;
    /* The search range is low up to but not including high, so an empty array returns null without
       calling compare. The key is always the first argument of compare, and among equal items
       whichever is hit first is returned. */
    size_t low = 0, high = count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int c = compare(key, items + middle * size);
        if (c == 0) return (void*)(items + middle * size);
        if (c < 0) high = middle;
        else low = middle + 1;
    }
    return 0;
}

static unsigned long randomState = 1;
int rand(void) {
    randomState = randomState * 1103515245u + 12345u;
    /* Uses bits 16 to 30 of the state, giving 0 to 32767; from the initial state 1 the first
       result is 16838. */
    return (int)((randomState >> 16) & 0x7FFF);
}
void srand(unsigned seed) { randomState = seed; }

/* Every errno value that __dosx_errno_of can return has a text here. The texts are string literals
   and must not be modified. */
char* strerror(int number) {
    switch (number) {
    case 0: return "No error";
    case ENOENT: return "No such file or directory";
    case EMFILE: return "Too many open files";
    case EACCES: return "Access denied";
    case EBADF: return "Bad file handle";
    case ENOMEM: return "Not enough memory";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Not the same device";
    case ENOSPC: return "No space left on device";
    case EINVAL: return "Invalid argument";
    case ERANGE: return "Result out of range";
    case ENAMETOOLONG: return "File name too long";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case ENOTEMPTY: return "Directory not empty";
    case EIO: return "Input/output error";
    case ENOSYS: return "Function not implemented";
    case EINTR: return "Interrupted";
    case EAGAIN: return "Resource temporarily unavailable";
    case EPERM: return "Operation not permitted";
    case EROFS: return "Read-only file system";
    default: return "Unknown error";
    }
}

/* The C++ runtime's messages go through gettext: English only here. */
char* gettext(const char* text) { return (char*)text; }
char* dgettext(const char* domain, const char* text) {
    (void)domain;
    return (char*)text;
}
