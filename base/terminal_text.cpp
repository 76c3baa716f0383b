// base/terminal_text.cpp - escaping of control characters in names and comments shown on a
// terminal.
//
// formatEscaped walks the format itself: every conversion is printed on its own through
// snprintf with its flags, width and precision, and the text of a "%s" is escaped first, so
// that a width pads the text as it is shown. Nothing but "%s" arguments can hold a name.
#include "base/terminal_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

const char HEX[] = "0123456789abcdef";

// Two digits in every case, the high half first: 0x1B gives 1 and 11, so "\x1b" is appended. HEX
// is indexed by 0 to 15, which the shift and the mask of an unsigned char keep.
void appendHex(std::string& out, unsigned char c) {
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 15];
}

// One conversion printed through snprintf; `directive` is its whole text, from the % on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
void appendConversion(std::string& out, const std::string& directive, const int* stars, int starCount,
                      T value) {
    // Tried first on the stack. snprintf returns the length the whole text needs, its terminator
    // not counted, so 127 still fits here while 128 goes on to the string below.
    char small[128];
    int n;
    // The star values go before the value itself, width first, as the directive takes them.
    // starCount must equal the number of '*' in directive, or snprintf would read the wrong
    // arguments.
    switch (starCount) {
    case 0: n = snprintf(small, sizeof small, directive.c_str(), value); break;
    case 1: n = snprintf(small, sizeof small, directive.c_str(), stars[0], value); break;
    default: n = snprintf(small, sizeof small, directive.c_str(), stars[0], stars[1], value); break;
    }
    // A failed conversion adds nothing. The caller has already taken its argument from the list,
    // so the conversions after it still get theirs.
    if (n < 0) return;
    if (size_t(n) < sizeof small) {
        out.append(small, size_t(n));
        return;
    }
    // One byte more than the text, for the terminator snprintf writes; the resize below drops it
    // again. Printing a second time is possible because value is held here and not read from an
    // argument list.
    std::string big(size_t(n) + 1, '\0');
    switch (starCount) {
    case 0: snprintf(big.data(), big.size(), directive.c_str(), value); break;
    case 1: snprintf(big.data(), big.size(), directive.c_str(), stars[0], value); break;
    default: snprintf(big.data(), big.size(), directive.c_str(), stars[0], stars[1], value); break;
    }
    big.resize(size_t(n));
    out += big;
}
#pragma GCC diagnostic pop

// The length modifier of a conversion. It decides which type formatEscaped reads with va_arg; the
// directive keeps its letters, so snprintf sees the same type.
enum class Length { none, hh, h, l, ll, j, z, t, L };

}  // namespace

void appendEscaped(std::string& out, const char* text, bool utf8, bool keepLayout) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (keepLayout && (c == '\n' || c == '\t')) {
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            appendHex(out, c);
        } else if (utf8 && c == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
            // Both bytes are escaped and the second is stepped over, so C2 9B becomes "\xc2\x9b".
            // The look at p[1] stays inside the text: after a C2 at the very end it finds the
            // terminating zero, which is out of the range, and the C2 is copied as it is.
            appendHex(out, c);
            appendHex(out, *++p);
        } else {
            out += char(c);
        }
    }
}

// Works on a copy of args, so the caller's list is not advanced here. Each directive takes its
// arguments in the order printf would: star width, star precision, then the value. One taken too
// many or too few would shift every later conversion.
std::string formatEscaped(bool utf8, const char* format, va_list args) {
    std::string out;
    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char* next = strchr(p, '%');
            const size_t n = next ? size_t(next - p) : strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        const char* const start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Two places are enough: a directive has at most one star for the width and one for the
        // precision. With "%.*s" the precision is in stars[0].
        int stars[2];
        int starCount = 0;
        p += strspn(p, "-+ #0'");
        if (*p == '*') {
            stars[starCount++] = va_arg(ap, int);
            ++p;
        } else {
            p += strspn(p, "0123456789");
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                stars[starCount++] = va_arg(ap, int);
                ++p;
            } else {
                p += strspn(p, "0123456789");
            }
        }
        Length length = Length::none;
        switch (*p) {
        case 'h': length = p[1] == 'h' ? Length::hh : Length::h; break;
        case 'l': length = p[1] == 'l' ? Length::ll : Length::l; break;
        case 'j': length = Length::j; break;
        case 'z': length = Length::z; break;
        case 't': length = Length::t; break;
        case 'L': length = Length::L; break;
        default: break;
        }
        // The two-letter modifiers take two characters, the others one, which leaves p on the
        // conversion letter.
        if (length == Length::hh || length == Length::ll) p += 2;
        else if (length != Length::none) p += 1;
        const char conversion = *p;
        if (conversion == '\0') break;   // a broken format: the rest is not printed
        ++p;
        const std::string directive(start, p);
        // va_arg has to name the type that was passed. Values for h and hh were promoted to int by
        // the call, so they are read by the int default; the directive still holds the h, and
        // snprintf narrows the value.
        switch (conversion) {
        case 'd':
        case 'i':
            switch (length) {
            case Length::l: appendConversion(out, directive, stars, starCount, va_arg(ap, long)); break;
            case Length::ll: appendConversion(out, directive, stars, starCount, va_arg(ap, long long)); break;
            case Length::j: appendConversion(out, directive, stars, starCount, va_arg(ap, intmax_t)); break;
            case Length::z: appendConversion(out, directive, stars, starCount, va_arg(ap, ssize_t)); break;
            case Length::t: appendConversion(out, directive, stars, starCount, va_arg(ap, ptrdiff_t)); break;
            default: appendConversion(out, directive, stars, starCount, va_arg(ap, int)); break;
            }
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            switch (length) {
            case Length::l: appendConversion(out, directive, stars, starCount, va_arg(ap, unsigned long)); break;
            case Length::ll:
                appendConversion(out, directive, stars, starCount, va_arg(ap, unsigned long long));
                break;
            case Length::j: appendConversion(out, directive, stars, starCount, va_arg(ap, uintmax_t)); break;
            case Length::z: appendConversion(out, directive, stars, starCount, va_arg(ap, size_t)); break;
            case Length::t: appendConversion(out, directive, stars, starCount, va_arg(ap, ptrdiff_t)); break;
            default: appendConversion(out, directive, stars, starCount, va_arg(ap, unsigned)); break;
            }
            break;
        case 'c': appendConversion(out, directive, stars, starCount, va_arg(ap, int)); break;
        case 'p': appendConversion(out, directive, stars, starCount, va_arg(ap, void*)); break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A float argument arrives as a double, so L alone changes the type that is read.
            if (length == Length::L)
                appendConversion(out, directive, stars, starCount, va_arg(ap, long double));
            else
                appendConversion(out, directive, stars, starCount, va_arg(ap, double));
            break;
        case 's': {
            // A null pointer is replaced before the escaping, because appendEscaped reads its text
            // at once.
            const char* const text = va_arg(ap, const char*);
            std::string shown;
            appendEscaped(shown, text ? text : "(null)", utf8);
            // A width counts characters on a UTF-8 terminal, so that the columns after a name
            // with letters of more than one byte stay in line: the bytes that go on a character
            // are added to it.
            size_t following = 0;
            // Bytes of the form 10xxxxxx go on a character. "d\xc3\xa9j\xc3\xa0" has 6 bytes and 4
            // characters, so following is 2, and "%-8s" must pad to 10 bytes to fill 8 places.
            if (utf8)
                for (const char c : shown) following += (static_cast<unsigned char>(c) & 0xC0) == 0x80;
            // The first character after the flags: a '*' or a digit from 1 to 9 is a width, while
            // '.' or the 's' itself means there is none. A star that belongs to the precision is
            // therefore not widened.
            const size_t widthAt = directive.find_first_not_of("%-+ #0'");
            if (following == 0 || widthAt == std::string::npos) {
                appendConversion(out, directive, stars, starCount, shown.c_str());
            } else if (directive[widthAt] == '*') {
                // A copy, with stars[1] read only when it was set. For a width of -4 and following
                // 5 the result is -9: the 7 bytes of a two-character name and 2 spaces.
                int widened[2] = {stars[0], starCount > 1 ? stars[1] : 0};
                if (widened[0] >= 0) widened[0] += int(following);
                else widened[0] -= int(following);   // a negative star width pads on the right
                appendConversion(out, directive, widened, starCount, shown.c_str());
            } else if (directive[widthAt] >= '1' && directive[widthAt] <= '9') {
                const size_t widthEnd = directive.find_first_not_of("0123456789", widthAt);
                const unsigned long width = std::strtoul(directive.c_str() + widthAt, nullptr, 10);
                // Puts the new number where the old one stood: "%-8s" with following 2 becomes
                // "%-10s", flags and precision unchanged.
                const std::string widened = directive.substr(0, widthAt) + std::to_string(width + following) +
                                            directive.substr(widthEnd);
                appendConversion(out, widened, stars, starCount, shown.c_str());
            } else {
                appendConversion(out, directive, stars, starCount, shown.c_str());
            }
            break;
        }
        // "%n" ends here too: its text is printed and nothing is stored through a pointer.
        default: out.append(directive); break;   // no argument is taken for what is not known
        }
    }
    va_end(ap);
    return out;
}

bool isTerminal(FILE* stream) {
    // -1 is not asked yet, 0 no, 1 yes. The answer is kept by descriptor number; one above 2 is
    // asked each time, since such a number can pass to another file once it is closed.
    static int known[3] = {-1, -1, -1};   // stdin, stdout, stderr: asked once
    const int fd = fileno(stream);
    if (fd < 0) return false;
    if (fd > 2) return isConsole(stream);
    if (known[fd] < 0) known[fd] = isConsole(stream) ? 1 : 0;
    return known[fd] == 1;
}

// The caller must treat args as used up afterwards: vfprintf reads the list itself, the terminal
// path a copy of it.
void vprintShown(FILE* stream, const char* format, va_list args) {
    if (!isTerminal(stream)) {
        vfprintf(stream, format, args);
        return;
    }
    const std::string text = formatEscaped(consoleIsUtf8(), format, args);
    fwrite(text.data(), 1, text.size(), stream);
}

void printShown(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintShown(stream, format, args);
    va_end(args);
}

void putComment(FILE* stream, const char* text) {
    // Also guards the last line of the function, which looks at the character before the
    // terminator. That look may use the raw text, since a line feed at the end is kept by the
    // escaping.
    if (*text == '\0') return;
    if (isTerminal(stream)) {
        std::string shown;
        appendEscaped(shown, text, consoleIsUtf8(), true);
        fwrite(shown.data(), 1, shown.size(), stream);
    } else {
        fputs(text, stream);
    }
    if (text[strlen(text) - 1] != '\n') fputc('\n', stream);
}
