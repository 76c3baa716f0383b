// base/terminal_text_test.cpp - control characters escaped, everything else kept byte for
// byte, and the printf of the escaping formatter equal to the C library's for every
// conversion the programs use.
#include "base/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

std::string escaped(const std::string& text, bool utf8, bool keepLayout = false) {
    std::string out;
    appendEscaped(out, text.c_str(), utf8, keepLayout);
    return out;
}

std::string format(bool utf8, const char* fmt, ...) PRINTF_FORMAT(2, 3);
std::string format(bool utf8, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = formatEscaped(utf8, fmt, args);
    va_end(args);
    return out;
}

TEST(TerminalText, ControlCharactersAreEscaped) {
    struct Case { std::string text; bool utf8, keepLayout; std::string shown; };
    const Case cases[] = {
        {"plain name.txt", false, false, "plain name.txt"},
        {"\x1b]0;owned\x07.txt", false, false, "\\x1b]0;owned\\x07.txt"},   // window title
        {"\x1b[2J\x1b[H", true, false, "\\x1b[2J\\x1b[H"},                 // clear screen
        {"a\rb\nc\td\x7f", false, false, "a\\x0db\\x0ac\\x09d\\x7f"},
        {"two\nlines\tand\r", false, true, "two\nlines\tand\\x0d"},          // a comment
        {"\xc2\x9b" "31m", true, false, "\\xc2\\x9b31m"},                    // C1 CSI in UTF-8
        {"\xc2\x9b" "31m", false, false, "\xc2\x9b" "31m"},                  // other code pages
        {"\xc3\xa9t\xc3\xa9 \xc2\xa0", true, false, "\xc3\xa9t\xc3\xa9 \xc2\xa0"},   // letters stay
        {"\x8f\x9b\xe0", true, false, "\x8f\x9b\xe0"},                       // code page 866
        {"\xc2", true, false, "\xc2"},                                       // cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(escaped(c.text, c.utf8, c.keepLayout), c.shown);
    }
}

TEST(TerminalText, FormatKeepsItsOwnTextAndEscapesOnlyStrings) {
    EXPECT_EQ(format(false, "Adding    %-*s  %4d%%\b\b\b\b\b", 15, "a\x1b.c", 42),
              "Adding    a\\x1b.c" + std::string(8 + 2, ' ') + "  42%\b\b\b\b\b");
    EXPECT_EQ(format(false, "%s\n", "\n"), "\\x0a\n");
    EXPECT_EQ(format(false, "[%10.3s]", "abcdef"), "[       abc]");
    // Every other conversion as the C library prints it.
    EXPECT_EQ(format(false, "%d %i %u %x %X %o %c %5.2f %e %g %%", -7, 8, 9u, 255u, 255u, 8u, 'q',
                     3.14159, 1e10, 0.5),
              "-7 8 9 ff FF 10 q  3.14 1.000000e+10 0.5 %");
    EXPECT_EQ(format(false, "%ld %lld %lu %llu %zu %08x %-4u|", -1L, -2LL, 3UL, 4ULL, size_t(5), 0xABu,
                     6u),
              "-1 -2 3 4 5 000000ab 6   |");
    EXPECT_EQ(format(false, "%*d|%-*d|%.*f", 4, 1, 3, 2, 1, 2.25), "   1|2  |2.2");
    const std::string longName(300, 'n');
    EXPECT_EQ(format(false, "<%s>", longName.c_str()), "<" + longName + ">");
}

// On a UTF-8 terminal a width counts characters: the column after a name with letters of
// two, three or four bytes stands where it stands after an ASCII name. Elsewhere it counts bytes.
TEST(TerminalText, WidthCountsCharactersOnUtf8) {
    const std::string accented = "d\xc3\xa9j\xc3\xa0";      // 4 characters, 6 bytes
    const std::string cyrillic = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb";   // 4 characters, 8 bytes
    const std::string wide = "\xe6\x96\x87\xf0\x9f\x98\x80";    // 2 characters, 7 bytes
    EXPECT_EQ(format(true, "Testing    %-8s|", accented.c_str()), "Testing    " + accented + "    |");
    EXPECT_EQ(format(true, "[%6s]", cyrillic.c_str()), "[  " + cyrillic + "]");
    EXPECT_EQ(format(true, "%-*s|", 4, wide.c_str()), wide + "  |");
    EXPECT_EQ(format(true, "%*s|", -4, wide.c_str()), wide + "  |");
    EXPECT_EQ(format(true, "%-4s|", "ab"), "ab  |");
    EXPECT_EQ(format(false, "%-8s|", accented.c_str()), accented + "  |");   // a DOS code page: bytes
}

}  // namespace
