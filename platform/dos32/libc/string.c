/* platform/dos32/libc/string.c - the mem and str functions, and the ASCII character classes
   behind <ctype.h>'s tables. */
#define __NO_CTYPE 1
#include <ctype.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

void* memcpy(void* to, const void* from, size_t count) {
    void* result = to;
    /* The instruction advances to, from and count as it runs, so all three are in-out operands and
       the start is kept in result for the return. A count of zero copies nothing. */
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return result;
}

void* memmove(void* to, const void* from, size_t count) {
    unsigned char* d = (unsigned char*)to;
    const unsigned char* s = (const unsigned char*)from;
    /* An upward copy is right when the target starts at or below the source, or at or beyond its
       end. This relies on memcpy moving bytes from low to high addresses. A count of zero always
       leaves here, so count - 1 below cannot wrap. */
    if (d <= s || d >= s + count) return memcpy(to, from, count);
    d += count - 1;
    s += count - 1;
    /* Copies from the last byte down, so overlapping source bytes are read before they are
       overwritten. The direction flag must be cleared again, because memcpy and memset count on
       upward string instructions. */
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t count) {
    void* result = to;
    /* Only the low byte of value is stored: 0x1FF fills with 0xFF. */
    __asm__ volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return result;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

int bcmp(const void* a, const void* b, size_t count) { return memcmp(a, b, count); }

void* memchr(const void* data, int c, size_t count) {
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i < count; ++i)
        if (p[i] == (unsigned char)c) return (void*)(p + i);
    return 0;
}

void* memrchr(const void* data, int c, size_t count) {
    const unsigned char* p = (const unsigned char*)data;
    /* The decrement happens after the test, so inside the loop count is the index of the byte to
       check, starting at the last one. */
    while (count--)
        if (p[count] == (unsigned char)c) return (void*)(p + count);
    return 0;
}

size_t strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return (size_t)(p - s);
}

/* The limit is tested before the byte, so s[limit] is never read and the text needs no terminator
   within it. */
size_t strnlen(const char* s, size_t limit) {
    size_t n = 0;
    while (n < limit && s[n]) ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    /* The unsigned casts make bytes above 127 sort after ASCII: 0x80 against 'a' gives 128 - 97 =
       31. */
    return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char* a, const char* b, size_t count) {
    for (; count; --count, ++a, ++b) {
        if (*a != *b) return (unsigned char)*a - (unsigned char)*b;
        if (!*a) return 0;
    }
    return 0;
}

int strcasecmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = tolower((unsigned char)*a), y = tolower((unsigned char)*b);
        /* Equal folded values of zero mean both strings ended together, and x - y is then 0. */
        if (x != y || !x) return x - y;
    }
}

int strncasecmp(const char* a, const char* b, size_t count) {
    for (; count; --count, ++a, ++b) {
        int x = tolower((unsigned char)*a), y = tolower((unsigned char)*b);
        if (x != y || !x) return x - y;
    }
    return 0;
}

char* strcpy(char* to, const char* from) {
    char* d = to;
    while ((*d++ = *from++)) {}
    return to;
}

/* The pointer moves on only after a nonzero character, so the result points at the copied
   terminator, ready for appending. */
char* stpcpy(char* to, const char* from) {
    while ((*to = *from++)) ++to;
    return to;
}

/* Fills exactly count bytes, padding a short source with zeros. A source of count or more
   characters leaves the target without a terminator. */
char* strncpy(char* to, const char* from, size_t count) {
    size_t i = 0;
    for (; i < count && from[i]; ++i) to[i] = from[i];
    for (; i < count; ++i) to[i] = '\0';
    return to;
}

char* strcat(char* to, const char* from) {
    strcpy(to + strlen(to), from);
    return to;
}

/* Appends at most count characters and then a terminator, so the target needs strlen(to) + count +
   1 bytes. */
char* strncat(char* to, const char* from, size_t count) {
    char* d = to + strlen(to);
    while (count-- && *from) *d++ = *from++;
    *d = '\0';
    return to;
}

char* strchr(const char* s, int c) {
    for (;; ++s) {
        /* Testing for a match before the end lets a search for '\0' return the terminator's
           address. */
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}

char* strrchr(const char* s, int c) {
    const char* found = 0;
    for (;; ++s) {
        if (*s == (char)c) found = s;
        if (!*s) return (char*)found;
    }
}

size_t strspn(const char* s, const char* accept) {
    /* The s[n] test must come first: strchr would find the terminator of accept for a zero
       character, and the scan would run past the end. */
    size_t n = 0;
    while (s[n] && strchr(accept, s[n])) ++n;
    return n;
}

size_t strcspn(const char* s, const char* reject) {
    size_t n = 0;
    while (s[n] && !strchr(reject, s[n])) ++n;
    return n;
}

char* strpbrk(const char* s, const char* accept) {
    s += strcspn(s, accept);
    return *s ? (char*)s : 0;
}

char* strstr(const char* haystack, const char* needle) {
    size_t n = strlen(needle);
    for (; *haystack; ++haystack)
        if (!strncmp(haystack, needle, n)) return (char*)haystack;
    /* An empty needle matches at once inside the loop, but an empty haystack skips the loop, so
       that pair is settled here. */
    return n ? 0 : (char*)haystack;
}

/* The copy includes the terminator and belongs to the caller; a failed malloc gives null. */
char* strdup(const char* s) {
    extern void* malloc(size_t);
    size_t n = strlen(s) + 1;
    char* copy = (char*)malloc(n);
    if (copy) memcpy(copy, s, n);
    return copy;
}

/* <ctype.h> reads classes through __ctype_b_loc() at index c (-128..255) and folds case through
   the two conversion tables: ASCII only, every byte above 127 is of no class. */
static unsigned short classes[384];
static int32_t lower[384], upper[384];
/* Null until fillClasses has run; the accessors test this one pointer to decide whether all three
   tables still need filling. */
static const unsigned short* classPointer;
static const int32_t* lowerPointer;
static const int32_t* upperPointer;

static void fillClasses(void) {
    /* The negative half serves characters passed as signed char, and EOF at -1. Class bits stay
       zero outside 0 to 127, while folding stores such values unchanged. */
    for (int c = -128; c < 256; ++c) {
        unsigned short bits = 0;
        int ascii = c >= 0 && c < 128;
        int isUpper = c >= 'A' && c <= 'Z', isLower = c >= 'a' && c <= 'z';
        int isDigit = c >= '0' && c <= '9';
        int isSpace = c == ' ' || (c >= '\t' && c <= '\r');
        int isPrint = c >= 32 && c < 127;
        if (isUpper) bits |= _ISupper;
        if (isLower) bits |= _ISlower;
        if (isUpper || isLower) bits |= _ISalpha;
        if (isDigit) bits |= _ISdigit;
        if (isDigit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= _ISxdigit;
        if (isSpace) bits |= _ISspace;
        if (isPrint) bits |= _ISprint;
        if (isPrint && c != ' ') bits |= _ISgraph;
        if (c == ' ' || c == '\t') bits |= _ISblank;
        if (ascii && !isPrint) bits |= _IScntrl;
        if (isPrint && c != ' ' && !isUpper && !isLower && !isDigit) bits |= _ISpunct;
        if (isUpper || isLower || isDigit) bits |= _ISalnum;
        classes[c + 128] = bits;
        /* For 'A' (65), index 193 receives 97 here and 65 in upper. */
        lower[c + 128] = isUpper ? c + 32 : c;
        upper[c + 128] = isLower ? c - 32 : c;
    }
    /* Pointing at the middle makes negative indexes valid: classPointer[-1] is classes[127]. */
    classPointer = classes + 128;
    lowerPointer = lower + 128;
    upperPointer = upper + 128;
}

/* Fills the tables on first use and returns the address of the pointer, not of the table, so
   callers dereference once before indexing. */
const unsigned short** __ctype_b_loc(void) {
    if (!classPointer) fillClasses();
    return &classPointer;
}

const int32_t** __ctype_tolower_loc(void) {
    if (!classPointer) fillClasses();
    return &lowerPointer;
}

const int32_t** __ctype_toupper_loc(void) {
    if (!classPointer) fillClasses();
    return &upperPointer;
}

int tolower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int toupper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
/* Setting bit 32 folds capitals onto small letters, so one range check does. The neighbours stay
   out: '@' becomes 96 and '[' becomes 123. */
int isalpha(int c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; }
int isdigit(int c) { return c >= '0' && c <= '9'; }
int isalnum(int c) { return isalpha(c) || isdigit(c); }
int isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int isupper(int c) { return c >= 'A' && c <= 'Z'; }
int islower(int c) { return c >= 'a' && c <= 'z'; }
int isprint(int c) { return c >= 32 && c < 127; }
int isxdigit(int c) { return isdigit(c) || ((c | 32) >= 'a' && (c | 32) <= 'f'); }
