// platform/common/wildcard_test.cpp - the wildcard matcher, DOS-style name matching, pattern kinds.
#include "platform/common/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs rows of patterns and names through the wildcard matcher, the directory search rule, the
// two-part file name match and the choice of search kind. Each constexpr table has a test that
// loops over it, puts the row's text in a SCOPED_TRACE so that a failure names its row, and uses
// EXPECT checks so that the later rows still run. The tests share no changing state and may run in
// any order.
struct WildcardCase {
    const char* pattern;
    const char* text;
    // An int, not a bool, so that a row can tell matchStop from matchNo: "a*b" on "a" must stop,
    // "abc" on "ab" is a plain no.
    int expected;
};

// Edges worth knowing before the matcher is changed: a '?' reached at the end of the text gives
// matchYes even with pattern left ("a?b" on "a"); "a*" takes "a" but "a**" does not; a ']' right
// after '[' closes an empty set, which takes nothing, while "[!]" takes any character.
constexpr WildcardCase WILDCARD_CASES[] = {
    {"*", "", matchYes},         {"a*", "a", matchYes},        {"a*b", "a", matchStop},
    {"a?", "a", matchYes},       {"a?b", "a", matchYes},       {"?", "", matchYes},
    {"a[?]", "ab", matchYes},    {"a[?]", "a", matchNo},       {"[a-c]x", "Bx", matchYes},
    {"[!a-c]x", "dx", matchYes}, {"[!a-c]x", "ax", matchNo},   {"[]x", "x", matchNo},
    {"[]x", "ax", matchNo},      {"[!]x", "zx", matchYes},     {"[abc", "a", matchNo},
    {"[a-]", "a", matchNo},      {"[!a-]", "a", matchYes},     {"[\\]]", "]", matchYes},
    {"[-a]", "-", matchYes},     {"a", "A", matchYes},
    // Beyond the basic table: stars, sets and the stop answer.
    {"*.c", "x.tar.c", matchYes},   {"a*b*c", "aXbYc", matchYes}, {"a*b*c", "aXbY", matchStop},
    {"*x*y*z", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", matchStop},
    {"a*", "", matchNo},            {"abc", "ab", matchNo},       {"ab", "abc", matchNo},
    {"?", "ab", matchNo},           {"[a-c][x-z]", "cZ", matchYes},
    {"[z-a]", "a", matchNo},        // a range whose low end is above its high end is empty
    {"[a-b-d]", "c", matchYes},     // b is the low end of a second range
    {"[--a]", "0", matchYes},       // '-' (0x2D) to 'a' (0x61)
    {"[\\-a]", "-", matchYes},      {"[a\\-z]", "m", matchNo},    {"[a\\-z]", "-", matchYes},
    {"[!x]", "", matchNo},          {"[x", "", matchNo},          {"x[ab]y", "xBy", matchYes},
    {"[?]", "?", matchYes},         {"[?", "?", matchNo},         {"[\\", "\\", matchNo},
    {"\xE4*", "\xE4z", matchYes},   {"\xE4", "\xC4", matchNo},    // bytes above 0x7F are exact
    {"[\xC0-\xFF]", "\xE4", matchYes},
    // Runs of stars.
    {"a**", "a", matchStop},        {"a**", "ab", matchYes},      {"a**b", "ab", matchYes},
    {"**", "", matchStop},          {"a**b", "a", matchStop},     {"a***c", "abc", matchYes},
};

TEST(MatchWildcard, TableOfCases) {
    for (const WildcardCase& c : WILDCARD_CASES) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.text);
        EXPECT_EQ(matchWildcard(c.pattern, c.text), c.expected);
        // matchStop is 2, so a result used directly as a condition would count as a match; this
        // holds the bool form to matchYes alone.
        EXPECT_EQ(matchesWildcard(c.pattern, c.text), c.expected == matchYes);
    }
}

TEST(MatchWildcard, ManyStarsOnALongMissStayFast) {
    // Without the stop answer this would try every placement of the stars.
    const std::string text(4000, 'a');
    // The text holds no 'b', so every placement of the nine stars fails. No time is measured: a
    // lost stop answer shows as a test that hardly ends.
    EXPECT_EQ(matchWildcard("*a*a*a*a*a*a*a*a*b", text.c_str()), matchStop);
    const std::string stars = "x" + std::string(1000000, '*') + "y";  // no deep recursion
    EXPECT_EQ(matchWildcard(stars.c_str(), "x123y"), matchYes);
    EXPECT_EQ(matchWildcard(stars.c_str(), "x123"), matchStop);
}

struct SearchNameCase {
    const char* pattern;
    const char* name;
    bool expected;
};

constexpr SearchNameCase SEARCH_NAME_CASES[] = {
    {"*", ".bashrc", true},       {"*bashrc", ".bashrc", true}, {"*rc", "x.bashrc", true},
    {"?bashrc", ".bashrc", false}, {"*.c", "x.tar.c", true},    {"*.c", "c", false},
    {"*.c", "x.cc", false},       {"*.*", "readme", true},      {"x.*", "x", true},
    {"x.", "x", true},            {"x.?", "x", true},           {"x.c", "x", false},
    {"a?", "a", true},            {"a?.txt", "a.txt", true},    {"a??", "a.b", false},
    {"README", "readme", true},   {"*a*b", "xaxb", true},       {"*a*b", "xaxbx", false},
    {"*.c*", "a.cpp", true},      {"**.o", "a.b.o", true},      {"", "", true},
};

TEST(MatchSearchName, TheRuleOfTheNtSearch) {
    for (const SearchNameCase& c : SEARCH_NAME_CASES) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(matchesSearchName(c.pattern, c.name), c.expected);
    }
    const std::string text(4000, 'a');   // the stop answer keeps many stars fast here too
    EXPECT_FALSE(matchesSearchName("*a*a*a*a*a*a*a*a*b", text.c_str()));
    // Here the name has a dot but the wrong extension, so the miss comes through the last star,
    // the one directly before a '.', which has its own rule.
    EXPECT_FALSE(matchesSearchName("*a*a*a*a*a*a*a*a*.b", (text + ".c").c_str()));
}

struct FileNameCase {
    const char* pattern;
    const char* name;
    bool expected;
};

// Both strings split at their first dot: "x.tar.c" gives "x" and "tar.c", so "*.c" fails on the
// extension and "*.tar.c" matches. The search rule above does take that name for "*.c".
constexpr FileNameCase FILE_NAME_CASES[] = {
    {"*", "readme", true},        {"*", "readme.txt", false},   {"*.*", "readme", true},
    {"*.*", "readme.txt", true},  {"*.", "readme", true},       {"*.", "readme.txt", false},
    {"*.c", "x.tar.c", false},    {"*.tar.c", "x.tar.c", true}, {"*.C", "a.c", true},
    {"a?c.*", "abc.d", true},     {"ab*c.txt", "abxc.txt", true}, {"ab*c.txt", "abx.txt", false},
    {"[ab]*.c", "b1.c", true},    {"[ab]*.c", "c1.c", false},   {"*x", "ax", true},
    {"readme", "README", true},   {"readme", "readme.", true},  {"x.*", ".x", false},
};

TEST(MatchFileName, NamePartAndExtensionMatchSeparately) {
    for (const FileNameCase& c : FILE_NAME_CASES) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        char pattern[64];
        char name[64];
        // The matcher gets writable copies, so that a change to them can be seen below. A row
        // longer than 63 characters would be cut here and then fail the comparison with its
        // original.
        snprintf(pattern, sizeof pattern, "%s", c.pattern);
        snprintf(name, sizeof name, "%s", c.name);
        EXPECT_EQ(matchFileName(pattern, name), c.expected);
        EXPECT_STREQ(pattern, c.pattern);  // neither string is changed
        EXPECT_STREQ(name, c.name);
    }
}

struct KindCase {
    const char* spec;
    PatternKind dos;
    PatternKind posix;
};

constexpr KindCase KIND_CASES[] = {
    {"*.txt", PatternKind::SearchOnly, PatternKind::SearchOnly},
    {"a?c.*", PatternKind::SearchOnly, PatternKind::SearchOnly},
    {"dir*\\x.c", PatternKind::SearchOnly, PatternKind::SearchOnly},
    {"dir*/x.c", PatternKind::SearchThenFilter, PatternKind::SearchOnly},
    {"c*:x", PatternKind::SearchOnly, PatternKind::SearchThenFilter},
    {"*x.c", PatternKind::SearchThenFilter, PatternKind::SearchThenFilter},
    {"a*b", PatternKind::SearchThenFilter, PatternKind::SearchThenFilter},
    {"[ab]*.c", PatternKind::ListAllThenFilter, PatternKind::ListAllThenFilter},
    {"sub\\[x]", PatternKind::ListAllThenFilter, PatternKind::ListAllThenFilter},
    {"plain.txt", PatternKind::SearchOnly, PatternKind::SearchOnly},
    {"", PatternKind::SearchOnly, PatternKind::SearchOnly},
};

TEST(PatternKind, ByRules) {
    for (const KindCase& c : KIND_CASES) {
        SCOPED_TRACE(c.spec);
        // The rules are passed explicitly instead of taken from the profile's default, so both
        // columns are checked on whichever platform the test runs.
        EXPECT_EQ(patternKind(c.spec, profile::PathRules::dos), c.dos);
        EXPECT_EQ(patternKind(c.spec, profile::PathRules::posix), c.posix);
    }
}

}  // namespace
