/* platform/dos32/libc/format.c - vsnprintf and snprintf: the conversions d i u o x X c s p n %
   and f e g, with the flags - + space # 0, width and precision (also as *), and the lengths
   hh h l ll j z t L. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Turns a format string and its arguments into text in a caller's buffer, without allocating
   memory. vsnprintf parses each conversion, has its digits made in a local buffer, and passes them
   to putField, which adds sign, zeros and padding; floating values go through putFloat and
   fixedDigits first. All output ends in put, which shares one Sink per call and counts characters
   even when they no longer fit. The other public functions are wrappers around vsnprintf. */
typedef struct {
    char* out;
    size_t size, length;
} Sink;

/* Stores only while a byte stays free for the terminator, but counts regardless, so length ends as
   the size the full text needs. With size 0 nothing is stored. */
static void put(Sink* sink, char c) {
    if (sink->length + 1 < sink->size) sink->out[sink->length] = c;
    ++sink->length;
}

/* A zero or negative count writes nothing; putField depends on this when it passes width - total
   or a precision shorter than the digits. */
static void putRun(Sink* sink, char c, int count) {
    while (count-- > 0) put(sink, c);
}

static void putText(Sink* sink, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) put(sink, text[i]);
}

enum { LEFT = 1, PLUS = 2, SPACE = 4, ALT = 8, ZERO = 16 };

/* One converted field: sign or prefix, zeros for the precision, the digits, padded to width. */
static void putField(Sink* sink, const char* prefix, const char* digits, size_t n, int zeros,
                     int width, int flags) {
    size_t p = strlen(prefix);
    int total = (int)(p + n) + (zeros > 0 ? zeros : 0);
    /* At most one of the three paddings runs, and LEFT wins over ZERO. Zero padding comes after
       the prefix: 42 with flags + and 0 and width 6 gives +00042, not 000+42. */
    if (!(flags & LEFT) && !(flags & ZERO)) putRun(sink, ' ', width - total);
    putText(sink, prefix, p);
    if (!(flags & LEFT) && (flags & ZERO)) putRun(sink, '0', width - total);
    putRun(sink, '0', zeros);
    putText(sink, digits, n);
    if (flags & LEFT) putRun(sink, ' ', width - total);
}

/* Fills backwards from end, so the text starts at end - n and has no terminator. The loop body
   runs before the test, so 0 still yields one digit. */
static size_t toDigits(char* end, unsigned long long value, unsigned base, int upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t n = 0;
    do {
        *--end = set[value % base];
        value /= base;
        ++n;
    } while (value);
    return n;
}

/* Fixed notation of a finite non-negative value with the given decimals: exact enough for
   the program's rates and ratios (digits past 17 significant ones are not exact). */
static size_t fixedDigits(char* out, size_t room, long double value, int decimals) {
    long double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    /* Works on the value as an integer scaled by the decimals, with halves rounded up: 1.25 with 1
       decimal becomes 12.5 + 0.5 = 13, printed as 1.3. */
    long double scaled = value * scale + 0.5L;
    char digits[64];
    size_t n = 0;
    if (scaled >= 1e30L) {
        /* far beyond what the program prints: the leading digits, then zeros */
        int exponent = 0;
        while (scaled >= 1e18L) scaled /= 10, ++exponent;
        unsigned long long whole = (unsigned long long)scaled;
        n = toDigits(digits + sizeof digits, whole, 10, 0);
        memmove(digits, digits + sizeof digits - n, n);
        while (exponent-- && n < sizeof digits) digits[n++] = '0';
    } else {
        /* A value below 1e30 may exceed 64 bits, so it is split at 1e18 into two parts that each
           fit. */
        unsigned long long high = 0, lowPart;
        long double top = scaled / 1e18L;
        if (top >= 1) {
            high = (unsigned long long)top;
            scaled -= (long double)high * 1e18L;
        }
        lowPart = (unsigned long long)scaled;
        char buffer[48];
        char* end = buffer + sizeof buffer;
        size_t m = toDigits(end, lowPart, 10, 0);
        /* The low part must fill 18 places when a high part precedes it, or its leading zeros
           would vanish and shift the high digits down. */
        if (high) {
            while (m < 18) *(end - ++m) = '0';
            m += toDigits(end - m, high, 10, 0);
        }
        memcpy(digits, end - m, m);
        n = m;
    }
    /* For 0.05 with 2 decimals the digits are just 5; padding to 005 lets the loop below place the
       point as 0.05. */
    while ((int)n <= decimals) {            /* at least one digit before the point */
        memmove(digits + 1, digits, n);
        digits[0] = '0';
        ++n;
    }
    size_t at = 0;
    for (size_t i = 0; i < n && at + 1 < room; ++i) {
        /* With 0 decimals this never matches, since n - i is at least 1 here, so no point is
           written. */
        if ((int)(n - i) == decimals) out[at++] = '.';
        out[at++] = digits[i];
    }
    return at;
}

static void putFloat(Sink* sink, long double value, char conversion, int precision, int width,
                     int flags) {
    char prefix[2] = {0, 0};
    /* Negative zero compares equal to 0, so its sign is found from 1 / value, which is minus
       infinity. */
    if (value < 0 || (value == 0 && 1 / value < 0)) {
        prefix[0] = '-';
        value = -value;
    } else if (flags & PLUS) {
        prefix[0] = '+';
    } else if (flags & SPACE) {
        prefix[0] = ' ';
    }
    int upper = conversion == 'E' || conversion == 'G' || conversion == 'F';
    /* Only a NaN differs from itself. ZERO is dropped here and for infinity so that the words are
       padded with spaces. */
    if (value != value) {
        putField(sink, prefix, upper ? "NAN" : "nan", 3, 0, width, flags & ~ZERO);
        return;
    }
    if (value != 0 && value * 0.5L == value) {      /* infinite */
        putField(sink, prefix, upper ? "INF" : "inf", 3, 0, width, flags & ~ZERO);
        return;
    }
    if (precision < 0) precision = 6;
    /* The cap keeps the digits within the fixed local buffers here and in fixedDigits. */
    if (precision > 40) precision = 40;
    char text[128];
    size_t n;
    char lowerConversion = (char)(conversion | 32);
    int exponent = 0;
    /* Finds the decimal exponent by scaling a copy into 1 to 10. Zero must be skipped, as
       multiplying it would never reach 1. */
    if (value != 0) {
        long double v = value;
        while (v >= 10) v /= 10, ++exponent;
        while (v < 1) v *= 10, --exponent;
    }
    int useExponent = lowerConversion == 'e';
    /* For g the precision counts significant digits, so it is converted to decimals: 1234.5 with
       precision 6 has exponent 3 and gets 6 - 1 - 3 = 2 decimals. */
    if (lowerConversion == 'g') {
        if (precision == 0) precision = 1;
        useExponent = exponent < -4 || exponent >= precision;
        precision = useExponent ? precision - 1 : precision - 1 - exponent;
    }
    if (useExponent) {
        long double mantissa = value;
        for (int i = 0; i < exponent; ++i) mantissa /= 10;
        for (int i = 0; i > exponent; --i) mantissa *= 10;
        n = fixedDigits(text, sizeof text - 8, mantissa, precision);
        if (text[0] == '1' && text[1] == '0') {        /* rounded up to 10 */
            /* A mantissa such as 9.9999999 with precision 6 comes back as 10.000000; it is redone
               as 1.000000 with the exponent one higher. */
            mantissa /= 10;
            ++exponent;
            n = fixedDigits(text, sizeof text - 8, mantissa, precision);
        }
    } else {
        n = fixedDigits(text, sizeof text - 8, value, precision);
    }
    /* Zeros are stripped only behind a point, so 100 printed without one stays 100. This must come
       before the exponent is appended, or the zero of e+10 would go too. */
    if (lowerConversion == 'g' && !(flags & ALT) && memchr(text, '.', n)) {
        while (n && text[n - 1] == '0') --n;
        if (n && text[n - 1] == '.') --n;
    }
    if (useExponent) {
        text[n++] = upper ? 'E' : 'e';
        text[n++] = exponent < 0 ? '-' : '+';
        int e = exponent < 0 ? -exponent : exponent;
        if (e >= 100) text[n++] = (char)('0' + e / 100);
        text[n++] = (char)('0' + e / 10 % 10);
        text[n++] = (char)('0' + e % 10);
    }
    putField(sink, prefix, text, n, 0, width, flags);
}

/* Returns the length of the full text without the terminator, so a result of size or more means
   the output was cut. */
int vsnprintf(char* out, size_t size, const char* format, va_list args) {
    Sink sink = {out, size, 0};
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            put(&sink, *f);
            continue;
        }
        ++f;
        int flags = 0;
        for (;; ++f) {
            if (*f == '-') flags |= LEFT;
            else if (*f == '+') flags |= PLUS;
            else if (*f == ' ') flags |= SPACE;
            else if (*f == '#') flags |= ALT;
            else if (*f == '0') flags |= ZERO;
            else break;
        }
        int width = 0;
        if (*f == '*') {
            width = va_arg(args, int);
            if (width < 0) flags |= LEFT, width = -width;
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        }
        /* -1 stands for no precision given, which differs from 0, the meaning of a lone point. A
           negative value from * is also treated as absent. */
        int precision = -1;
        if (*f == '.') {
            ++f;
            precision = 0;
            if (*f == '*') {
                precision = va_arg(args, int);
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
            }
        }
        int length = 0;                     /* -2 hh, -1 h, 1 l, 2 ll, 3 L */
        for (;; ++f) {
            if (*f == 'h') length = length == -1 ? -2 : -1;
            else if (*f == 'l') length = length == 1 ? 2 : 1;
            else if (*f == 'j' || *f == 'q') length = 2;
            else if (*f == 'z' || *f == 't') length = 1;
            else if (*f == 'L') length = 3;
            else break;
        }
        char c = *f;
        /* A format that ends inside a conversion stops here and prints nothing for it. */
        if (!c) break;
        char buffer[72];
        char* end = buffer + sizeof buffer;
        switch (c) {
        case 'd':
        case 'i': {
            long long value = length == 2 ? va_arg(args, long long)
                              : length == 1 ? va_arg(args, long) : va_arg(args, int);
            /* Variadic arguments narrower than int arrive as int, so h and hh cut the value
               afterwards: 300 with hhd prints 44. */
            if (length == -1) value = (short)value;
            if (length == -2) value = (signed char)value;
            const char* prefix = value < 0 ? "-" : flags & PLUS ? "+" : flags & SPACE ? " " : "";
            /* Negating in unsigned arithmetic keeps the most negative long long from overflowing. */
            unsigned long long magnitude = value < 0 ? 0 - (unsigned long long)value : (unsigned long long)value;
            size_t n = precision == 0 && value == 0 ? 0 : toDigits(end, magnitude, 10, 0);
            /* An explicit precision cancels the 0 flag: 5 with %08.3d prints five spaces and 005. */
            if (precision >= 0) flags &= ~ZERO;
            putField(&sink, prefix, end - n, n, precision - (int)n, width, flags);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'p': {
            unsigned long long value;
            if (c == 'p') value = (uintptr_t)va_arg(args, void*);
            else value = length == 2 ? va_arg(args, unsigned long long)
                         : length == 1 ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            if (length == -1) value = (unsigned short)value;
            if (length == -2) value = (unsigned char)value;
            unsigned base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
            size_t n = precision == 0 && value == 0 ? 0 : toDigits(end, value, base, c == 'X');
            const char* prefix = "";
            if (c == 'p' || ((flags & ALT) && value && base == 16)) prefix = c == 'X' ? "0X" : "0x";
            if ((flags & ALT) && base == 8 && precision <= (int)n) precision = (int)n + 1;
            if (precision >= 0) flags &= ~ZERO;
            putField(&sink, prefix, end - n, n, precision - (int)n, width, flags);
            break;
        }
        case 'c': {
            char ch = (char)va_arg(args, int);
            putField(&sink, "", &ch, 1, 0, width, flags & ~ZERO);
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            /* With a precision, at most that many bytes are read, so the string then needs no
               terminator within them. */
            size_t n = precision >= 0 ? strnlen(s, (size_t)precision) : strlen(s);
            putField(&sink, "", s, n, 0, width, flags & ~ZERO);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            long double value = length == 3 ? va_arg(args, long double) : va_arg(args, double);
            putFloat(&sink, value, c, precision, width, flags);
            break;
        }
        case 'n':
            *va_arg(args, int*) = (int)sink.length;
            break;
        default:
            /* Serves %% as well as unknown letters: the character itself is printed and no
               argument is consumed. */
            put(&sink, c);
            break;
        }
    }
    /* Terminates after the text or, when it was cut, in the last byte; size 0 leaves out
       untouched, so it may then be null. */
    if (size) out[sink.length < size ? sink.length : size - 1] = '\0';
    return (int)sink.length;
}

int snprintf(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}

int vsprintf(char* out, const char* format, va_list args) {
    /* The size given is just a huge bound, so the caller must supply a buffer large enough for the
       whole text. */
    return vsnprintf(out, (size_t)-1 / 2, format, args);
}

int sprintf(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsprintf(out, format, args);
    va_end(args);
    return n;
}
