// select/filename_test.cpp - path names under the DOS and the POSIX rules.
#include "select/filename.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Checks the path functions against tables of inputs and expected results, with the rule set
// passed explicitly so that a row means the same under either build profile. A table test walks
// its rows, labels each with SCOPED_TRACE so that a failure names the row, and compares text and,
// where it matters, the pointer returned. The tests of bounded writing use small buffers with
// known contents, so a byte written too far shows up. Only the directory test at the end works on
// real files.
constexpr PathRules DOS = PathRules::dos;
constexpr PathRules POSIX = PathRules::posix;

const char* rulesName(PathRules rules) { return rules == DOS ? "dos" : "posix"; }

// One path with the results expected from three functions: extension is the text after the dot,
// while stripped is the whole path left after the cut, directory included.
struct NameCase {
    PathRules rules;
    const char* path;
    const char* nameStart;
    const char* extension;
    const char* stripped;
};

// Only dots of the name part count, so "dir.x\file" has no extension, and the first dot decides,
// so "a.tar.gz" gives "tar.gz" and strips to "a". The colon separates under the DOS rules alone:
// "C:" has an empty name there but is itself the name under POSIX. In ".profile" the first dot is
// the first byte, so stripping leaves an empty string.
constexpr NameCase NAME_CASES[] = {
    {DOS, "C:", "", "", "C:"},
    {DOS, "a/b\\c", "c", "", "a/b\\c"},
    {DOS, "abc", "abc", "", "abc"},
    {DOS, "dir.x\\file", "file", "", "dir.x\\file"},
    {DOS, "a.tar.gz", "a.tar.gz", "tar.gz", "a"},
    {DOS, "C:x.c", "x.c", "c", "C:x"},
    {DOS, "src\\", "", "", "src\\"},
    {POSIX, "C:", "C:", "", "C:"},
    {POSIX, "a/b\\c", "c", "", "a/b\\c"},
    {POSIX, "logs/12:00.log", "12:00.log", "log", "logs/12:00"},
    {POSIX, "dir.x/file", "file", "", "dir.x/file"},
    {POSIX, "/a.tar.gz", "a.tar.gz", "tar.gz", "/a"},
    {POSIX, ".profile", ".profile", "profile", ""},
};

TEST(Filename, NamePartExtensionAndStrip) {
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(std::string(rulesName(c.rules)) + " " + c.path);
        EXPECT_STREQ(nameStart(c.path, c.rules), c.nameStart);
        // Equal text is not enough: the result must be the tail of path itself. For "src\" that is
        // path + 4, the terminator, and not some other empty string. extensionOf gets no such
        // check because it answers with a shared empty string when there is no dot.
        EXPECT_EQ(nameStart(c.path, c.rules), c.path + strlen(c.path) - strlen(c.nameStart));
        EXPECT_STREQ(extensionOf(c.path, c.rules), c.extension);
        // stripExtension cuts in place and the table holds string literals, so it works on a
        // writable copy.
        char copy[64];
        strcpy(copy, c.path);
        stripExtension(copy, c.rules);
        EXPECT_STREQ(copy, c.stripped);
    }
}

TEST(Filename, ReplaceExtensionFitsOrLeavesPathAlone) {
    char name[16] = "arch.arj";
    EXPECT_TRUE(replaceExtension(name, sizeof name, ".BAK"));
    EXPECT_STREQ(name, "arch.BAK");
    // The dot in the directory must not be taken for the start of an extension; the name "arch"
    // has none, so ".BAK" is simply appended.
    char bare[16] = "dir.d/arch";
    EXPECT_TRUE(replaceExtension(bare, sizeof bare, ".BAK", POSIX));
    EXPECT_STREQ(bare, "dir.d/arch.BAK");
    char tight[9] = "abcd.x";
    EXPECT_FALSE(replaceExtension(tight, sizeof tight, ".long"));  // abcd.long needs 10 bytes
    // The old extension must survive the refusal, which means the fit is decided before anything
    // is cut.
    EXPECT_STREQ(tight, "abcd.x");
    // Four bytes of "abcd", four of ".lon" and the terminator fill the 9 bytes exactly.
    EXPECT_TRUE(replaceExtension(tight, sizeof tight, ".lon"));
    EXPECT_STREQ(tight, "abcd.lon");
}

// The text and word are shared by both rule sets; dos and posix are the answers expected under
// each.
struct ComponentCase {
    const char* text;
    const char* word;
    bool dos;
    bool posix;
};

// Only "..:x" differs between the rule sets, because ':' ends a component under DOS alone. ".."
// does not begin with the component ".", since the byte after the first dot is neither a separator
// nor the end.
constexpr ComponentCase COMPONENT_CASES[] = {
    {"..\\x", "..", true, true}, {".", ".", true, true},     {"...", "..", false, false},
    {"..x", "..", false, false}, {"./x", ".", true, true},   {"..:x", "..", true, false},
    {"", ".", false, false},     {".x", ".", false, false},  {"..", ".", false, false},
};

TEST(Filename, IsComponent) {
    for (const ComponentCase& c : COMPONENT_CASES) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.word);
        EXPECT_EQ(isComponent(c.text, c.word, DOS), c.dos);
        EXPECT_EQ(isComponent(c.text, c.word, POSIX), c.posix);
    }
}

struct MergeCase {
    PathRules rules;
    const char* base;
    const char* name;
    const char* out;
};

// A ".." takes back the last ordinary component. From "C:\data\" the first ".." of "..\..\x\y.txt"
// removes "data"; the second meets the root and stays, giving "C:\..\x\y.txt". A ".." already in
// the base is not taken back either, so "..\" with "..\x" gives "..\..\x". A rooted name replaces
// the directory but keeps the drive, while a name with its own drive replaces the base entirely.
// Under DOS a leading '/' is no root marker here, so "/foo" is joined below the base.
constexpr MergeCase MERGE_CASES[] = {
    {DOS, "", "x\\..\\y.c", "x\\..\\y.c"},
    {DOS, "src\\", "a\\.\\b\\..\\c.c", "src\\a\\c.c"},
    {DOS, "src\\", "sub\\", "src\\sub"},
    {DOS, "C:\\data\\", "..\\..\\x\\y.txt", "C:\\..\\x\\y.txt"},
    {DOS, "..\\lib\\", "..\\x.c", "..\\x.c"},
    {DOS, "..\\", "..\\x", "..\\..\\x"},
    {DOS, "C:\\bar\\", "\\foo", "C:\\foo"},
    {DOS, "C:\\bar\\", "D:foo", "D:foo"},
    {DOS, "C:\\bar\\", "/foo", "C:\\bar\\/foo"},
    {DOS, "C:\\", "", "C:\\"},
    // Further DOS cases: the inserted separator, a trailing colon, ".." at the root.
    {DOS, "src", "a.c", "src\\a.c"},
    {DOS, "src\\", "x\\c:", "src\\x\\c:"},
    {DOS, "C:\\", "..", "C:\\.."},
    {DOS, "C:", "x\\..\\..\\y", "C:..\\y"},
    {DOS, "a\\b\\", "..\\..\\..\\c", "..\\c"},
    {DOS, "src\\", "a\\\\..\\b", "src\\a\\b"},  // ".." takes back the empty component
    // The same rows under the POSIX rules, and what differs there.
    {POSIX, "", "x/../y.c", "x/../y.c"},
    {POSIX, "src/", "a/./b/../c.c", "src/a/c.c"},
    {POSIX, "src/", "sub/", "src/sub"},
    {POSIX, "/data/", "../../x/y.txt", "/../x/y.txt"},
    {POSIX, "../lib/", "../x.c", "../x.c"},
    {POSIX, "../", "../x", "../../x"},
    {POSIX, "/bar/", "/foo", "/foo"},
    {POSIX, "/bar/", "\\foo", "\\foo"},     // a backslash is a root marker too
    {POSIX, "/bar/", "D:foo", "/bar/D:foo"},  // no drive prefix: ':' is ordinary
    {POSIX, "/", "", "/"},
    {POSIX, "src", "a.c", "src/a.c"},
    {POSIX, "src\\", "a/b", "src\\a/b"},
    {POSIX, "/", "..", "/.."},
    {POSIX, "/home/me", "./docs/", "/home/me/docs"},
    {POSIX, "C:", "x", "C:/x"},
};

TEST(Filename, MergePathTable) {
    for (const MergeCase& c : MERGE_CASES) {
        SCOPED_TRACE(std::string(rulesName(c.rules)) + " [" + c.base + "] + [" + c.name + "]");
        char out[pathBufferSize];
        // The comparison below means something only when the result fitted, so a refusal ends the
        // test at that row.
        ASSERT_TRUE(mergePath(out, sizeof out, c.base, c.name, c.rules));
        EXPECT_STREQ(out, c.out);
    }
}

TEST(Filename, MergePathRejectsWhatDoesNotFitAndNeverWritesPastTheBuffer) {
    constexpr size_t SIZE = 16;
    // The 16 bytes beyond SIZE are a guard zone that mergePath is not told about.
    char buffer[SIZE + 16];
    // Refills the whole buffer before each merge, so nothing from an earlier call can pass for a
    // result, then checks that the guard bytes still hold 'Z'. The merged text stays in buffer for
    // the caller to compare.
    const auto merge = [&](const std::string& base, const std::string& name) {
        memset(buffer, 'Z', sizeof buffer);
        const bool fitted = mergePath(buffer, SIZE, base.c_str(), name.c_str(), POSIX);
        for (size_t i = SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'Z') << "byte " << i;
        return fitted;
    };
    EXPECT_TRUE(merge("abcdefg/", "1234567"));  // 15 bytes: exactly fits
    EXPECT_STREQ(buffer, "abcdefg/1234567");
    EXPECT_FALSE(merge("abcdefg/", "12345678"));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(merge("", "0123456789abcdef"));  // no base: the name alone is too long
    EXPECT_STREQ(buffer, "");
    // A long way that ".." shortens again: only the result has to fit.
    EXPECT_TRUE(merge("aaaaaaaaaa/bbbbbbbbbb/", "../../c.txt"));
    EXPECT_STREQ(buffer, "c.txt");
    // One ".." leaves "aaaaaaaaaa/c.txt", 16 bytes, which with the terminator is one more than
    // SIZE.
    EXPECT_FALSE(merge("aaaaaaaaaa/bbbbbbbbbb/", "../c.txt"));

    char path[pathBufferSize];
    const std::string longBase(200, 'd');
    const std::string longName(60, 'n');
    // The base ends in '/', a separator under both rule sets, so the default rules insert nothing:
    // 200 + 1 + 60 is 261 bytes. Skipping 6 bytes of the name gives 255, which must equal
    // pathBufferSize - 1, so these lengths have to change along with that constant.
    EXPECT_FALSE(mergePath(path, sizeof path, (longBase + "/").c_str(), longName.c_str()));
    EXPECT_TRUE(mergePath(path, sizeof path, (longBase + "/").c_str(), longName.c_str() + 6));
    EXPECT_EQ(strlen(path), pathBufferSize - 1);
}

// Serves two tables: in TRIM_CASES stored is a tail of name, in STORED_CASES it may be text that
// had to be rebuilt.
struct TrimCase {
    PathRules rules;
    const char* name;
    int32_t fullPath;
    const char* stored;
};

// With 0, "C:\..\x\y.txt" loses the drive, the root and the leading ".."; with 1 only the drive
// goes; with -1 nothing does. A ".." after an ordinary component, as in "a\..\b", is not leading
// and stays, and "..." is an ordinary name.
constexpr TrimCase TRIM_CASES[] = {
    {DOS, "C:\\..\\x\\y.txt", 0, "x\\y.txt"},
    {DOS, "C:\\..\\x\\y.txt", 1, "\\..\\x\\y.txt"},
    {DOS, "C:\\..\\x\\y.txt", -1, "C:\\..\\x\\y.txt"},
    {DOS, "a\\..\\b", 0, "a\\..\\b"},
    {DOS, "..\\..\\x", 0, "x"},
    {DOS, "/x", 0, "x"},               // a slash after the drive is a root too
    {DOS, "Z:/dir/f.txt", 0, "dir/f.txt"},
    {DOS, "Z:/dir/f.txt", 1, "/dir/f.txt"},
    {DOS, "Z:\\/dir\\f.txt", 0, "dir\\f.txt"},
    {DOS, "\\\\server\\x", 0, "server\\x"},  // every leading root marker goes
    {DOS, "..\\\\x", 0, "x"},
    {DOS, "...\\x", 0, "...\\x"},
    {POSIX, "/home/a/x.c", 0, "home/a/x.c"},
    {POSIX, "/home/a/x.c", 1, "/home/a/x.c"},
    {POSIX, "/home/a/x.c", -1, "/home/a/x.c"},
    {POSIX, "/../x/y.txt", 0, "x/y.txt"},
    {POSIX, "/../x/y.txt", 1, "/../x/y.txt"},
    {POSIX, "C:/x", 0, "C:/x"},
    {POSIX, "\\x", 0, "x"},
    {POSIX, "//x", 0, "x"},
    {POSIX, "a/../b", 0, "a/../b"},
    {POSIX, "../x", 0, "x"},
    {POSIX, "../x", 1, "../x"},
};

TEST(Filename, TrimStoredPathTable) {
    for (const TrimCase& c : TRIM_CASES) {
        SCOPED_TRACE(std::string(rulesName(c.rules)) + " " + c.name + " -jf " +
                     std::to_string(c.fullPath));
        const char* const stored = trimStoredPath(c.name, c.fullPath, c.rules);
        EXPECT_STREQ(stored, c.stored);
        // Trimming may only move the start forward, never copy: for "/x" stored as "x" the pointer
        // must be name + 1.
        EXPECT_EQ(stored, c.name + strlen(c.name) - strlen(c.stored));  // a position in name
    }
}

// A ".." left in the trimmed name is resolved by the text; names without one stay as they are.
constexpr TrimCase STORED_CASES[] = {
    {POSIX, "src/sub/../../src/f.txt", 0, "src/f.txt"},
    {POSIX, "a/./b/../c.c", 0, "a/c.c"},
    {POSIX, "a/../../f.txt", 0, "f.txt"},          // climbs above the start: as ../f.txt is
    {POSIX, "a/../../f.txt", 1, "../f.txt"},       // -jf1 keeps a leading ".."
    {POSIX, "/x/../y/./f.txt", 1, "/y/f.txt"},
    {POSIX, "/x/../y/./f.txt", -1, "/y/f.txt"},
    {POSIX, "../a/../b/f.txt", 0, "b/f.txt"},
    {POSIX, "./a.c", 0, "./a.c"},                  // no "..": stored as before
    {POSIX, "a/..b/../c", 0, "a/c"},
    {POSIX, "a/...", 0, "a/..."},
    {POSIX, "a\\..\\b", 0, "b"},                    // '\\' separates here too
    {DOS, "C:\\x\\..\\y\\f.txt", -1, "C:\\y\\f.txt"},
    {DOS, "C:x\\..\\..\\f.txt", 0, "f.txt"},
    {DOS, "Z:/d/../e/f.txt", 0, "e/f.txt"},
    {DOS, "Z:/d/../e/f.txt", 1, "/e/f.txt"},
};

TEST(Filename, StoredPathResolvesAnInnerParent) {
    for (const TrimCase& c : STORED_CASES) {
        SCOPED_TRACE(std::string(rulesName(c.rules)) + " " + c.name + " -jf " + std::to_string(c.fullPath));
        char buffer[64];
        EXPECT_STREQ(storedPathOf(c.name, c.fullPath, buffer, sizeof buffer, c.rules), c.stored);
    }
    for (const TrimCase& c : TRIM_CASES) {   // without an inner "..": what trimStoredPath gives
        // The search is for the bytes "..", not for a component, so the row "...\x" is passed over
        // as well.
        if (strstr(c.name + (c.name[0] == 'C' ? 2 : 0), "..") != nullptr) continue;
        char buffer[64];
        // This compares pointers, not text: without a ".." the answer must point into name and not
        // at a copy in buffer.
        EXPECT_EQ(storedPathOf(c.name, c.fullPath, buffer, sizeof buffer, c.rules),
                  trimStoredPath(c.name, c.fullPath, c.rules));
    }
}

// The width counts bytes without the terminator; out is the text expected back, whether it is path
// itself or the shortened form.
struct ShortenCase {
    PathRules rules;
    const char* path;
    size_t width;
    const char* out;
};

// At width 20 the prefix "C:\" and "..." leave 14 bytes, and the last 14 of the path,
// "\name\file.txt", begin with a separator, so all are kept. At width 10 only ".txt" remains,
// which holds no separator, so "\..." stands in for the tail. At width 36 the path fits exactly
// and comes back whole. Under POSIX "C:" is no prefix and is dropped with the rest of the front.
constexpr ShortenCase SHORTEN_CASES[] = {
    {DOS, "C:\\very\\long\\directory\\name\\file.txt", 20, "C:\\...\\name\\file.txt"},
    {DOS, "C:\\very\\long\\directory\\name\\file.txt", 36, "C:\\very\\long\\directory\\name\\file.txt"},
    {DOS, "C:\\very\\long\\directory\\name\\file.txt", 10, "C:\\...\\..."},
    {DOS, "relative\\path\\to\\somewhere\\f.txt", 15, "...\\f.txt"},
    {DOS, "relative/path/to/somewhere/f.txt", 15, "...\\..."},  // slashes do not count here
    {DOS, "C:\\a\\b", 2, "C:\\...\\..."},
    {POSIX, "/very/long/directory/name/file.txt", 20, "/.../name/file.txt"},
    {POSIX, "/very/long/directory/name/file.txt", 34, "/very/long/directory/name/file.txt"},
    {POSIX, "/very/long/directory/name/file.txt", 8, "/.../..."},
    {POSIX, "relative/path/to/somewhere/f.txt", 15, ".../f.txt"},
    {POSIX, "C:/very/long/directory/name/file.txt", 20, ".../name/file.txt"},
};

TEST(Filename, ShortenPathTable) {
    for (const ShortenCase& c : SHORTEN_CASES) {
        SCOPED_TRACE(std::string(rulesName(c.rules)) + " " + c.path + " in " +
                     std::to_string(c.width));
        // The preset text shows whether shortenPath wrote to out at all; a path that fits must
        // come back as the same pointer with out left alone.
        char out[pathBufferSize] = "untouched";
        const char* const shown = shortenPath(c.path, out, sizeof out, c.width, c.rules);
        EXPECT_STREQ(shown, c.out);
        if (strlen(c.path) <= c.width) {
            EXPECT_EQ(shown, c.path);
            EXPECT_STREQ(out, "untouched");
        }
    }
}

TEST(Filename, ShortenPathStaysInsideASmallOutBuffer) {
    char out[6];
    // The full short form would be "C:\...\..."; the 6-byte buffer cuts it to five characters and
    // the terminator.
    EXPECT_STREQ(shortenPath("C:\\very\\long\\name.txt", out, sizeof out, 3, DOS), "C:\\..");
}

TEST(Filename, CopyAndAppendBounded) {
    char buffer[8];
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_TRUE(copyBounded(buffer, 8, "1234567"));
    EXPECT_STREQ(buffer, "1234567");
    // The size given, not the real size of the array, is the limit: three characters and the
    // terminator go in, and index 4 keeps the '5' of the previous copy.
    EXPECT_FALSE(copyBounded(buffer, 4, "1234567"));
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(buffer[4], '5');  // nothing written past the size given
    // With size 1 there is room for the terminator alone, which is all an empty source needs, so
    // the answer is true.
    EXPECT_TRUE(copyBounded(buffer, 1, ""));
    EXPECT_STREQ(buffer, "");

    char text[8] = "ab";
    EXPECT_TRUE(appendBounded(text, sizeof text, "cd"));
    EXPECT_STREQ(text, "abcd");
    // "abcd" leaves room for three more characters, so "efg" is added and "hij" is lost.
    EXPECT_FALSE(appendBounded(text, sizeof text, "efghij"));
    EXPECT_STREQ(text, "abcdefg");
    EXPECT_FALSE(appendBounded(text, sizeof text, "x"));  // full: only the NUL is written
    EXPECT_STREQ(text, "abcdefg");
    // Appending nothing to a full buffer loses nothing, so it counts as fitting.
    EXPECT_TRUE(appendBounded(text, sizeof text, ""));

    // No terminator lies within the array, so the search for the end must stop at size. The last
    // byte then gives way to the terminator, which turns "abcd" into "abc".
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(appendBounded(unterminated, sizeof unterminated, "x"));
    EXPECT_STREQ(unterminated, "abc");
}

}  // namespace

namespace {

TEST(Filename, IsDirectoryName) {
    SKIP_WITHOUT_POSIX_FILES();
    testing_support::TempDir dir;
    // Nothing else here makes "sub" or ".hidden", so the test relies on writeFile to create the
    // parent directories.
    testing_support::writeFile(dir / "sub/file.txt", "x");
    testing_support::writeFile(dir / ".hidden/x", "x");
    // The target is relative to the directory that holds the link, so "link" leads to the "sub"
    // beside it.
    ASSERT_EQ(symlink("sub", (dir / "link").c_str()), 0);
    // The three wildcard names would each match "sub" in a search, yet must answer false, since a
    // name holding such characters is not taken as a directory. The link counts as the directory
    // it leads to.
    const struct {
        std::string name;
        bool directory;
    } cases[] = {
        {dir.path(), true},          {dir / "sub", true},        {dir / ".hidden", true},
        {dir / "link", true},        {dir / "sub/file.txt", false}, {dir / "missing", false},
        {dir / "s?b", false},        {dir / "s*", false},        {dir / "[s]ub", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDirectoryName(c.name.c_str()), c.directory) << c.name;
}

}  // namespace
