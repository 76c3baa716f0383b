// select/pattern_list_test.cpp - string lists, the -x/-js pattern lists, whole-file reading.
#include "select/pattern_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "front/run_settings.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Checks how switch texts and list files turn into pattern lists, and how those lists match paths.
// Tables of cases drive most tests: a text goes in through splitInto or assign, and contents walks
// the linked nodes into a vector that can be compared with the expected patterns in order. A list
// keeps its state from one assign to the next, so the rows of a step table depend on the rows
// before them, while the match tables start a new list for each row. The fixture at the end covers
// whole-file reading, including pattern files named behind a list marker.
std::vector<std::string> contents(const StringList& list) {
    std::vector<std::string> out;
    for (const StringList::Node* n = list.first(); n; n = n->next) out.push_back(n->text);
    return out;
}

using Strings = std::vector<std::string>;

TEST(SplitInto, EmptyPiecesVanish) {
    const struct {
        const char* text;
        char delimiter;
        Strings pieces;
    } cases[] = {
        {"a;;b;", ';', {"a", "b"}},
        {";;*.c;", ';', {"*.c"}},
        {"", ';', {}},
        {";;;", ';', {}},
        {"one", ';', {"one"}},
        {"x.c\n\nsub dir/y.c\n", '\n', {"x.c", "sub dir/y.c"}},
        {".ARJ.ZIP", '.', {"ARJ", "ZIP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // splitInto appends to what the list already holds, so each case needs its own list.
        StringList list;
        splitInto(list, c.text, c.delimiter);
        EXPECT_EQ(contents(list), c.pieces);
    }
    StringList list;
    // A null text adds no node, so first() stays null as it does for an empty text.
    splitInto(list, nullptr, ';');
    EXPECT_EQ(list.first(), nullptr);
    splitInto(list, "a", ';');
    list.clear();
    EXPECT_EQ(list.first(), nullptr);
    splitInto(list, "b;c", ';');  // appending after a clear starts a new list
    EXPECT_EQ(contents(list), (Strings{"b", "c"}));
}

// One switch after another on a single list, with the state after each.
struct AssignStep {
    const char* switchText;
    int active;
    // The delimiter in force after the switch: '.' after an extension text such as ".bak.tmp", ';'
    // after ordinary patterns. "-" and an empty text leave it as it was.
    char delimiter;
    // The whole list after the step, not just what the step added. Patterns stay stored while the
    // list is inactive.
    Strings patterns;
};

// The list is not reset between steps, so inserting or moving a row changes what later rows must
// expect. "*.obj" after "*.bak;*.tmp", for example, leaves three patterns.
void applySteps(PatternList& list, const std::vector<AssignStep>& steps) {
    for (const AssignStep& step : steps) {
        // The brackets keep an empty switch text visible in a failure message.
        SCOPED_TRACE(std::string("switch text [") + step.switchText + "]");
        list.assign(step.switchText);
        EXPECT_EQ(list.active, step.active);
        EXPECT_EQ(list.delimiter, step.delimiter);
        EXPECT_EQ(contents(list.patterns), step.patterns);
    }
}

// ".bak.tmp" replaces the three patterns gathered so far and is stored without its dots. "-" then
// only clears active, which is why the empty text can bring bak and tmp back.
TEST(PatternList, ExcludeSwitchesExtendReplaceAndToggle) {
    PatternList list;
    applySteps(list, {
                         {"*.bak;*.tmp", 1, ';', {"*.bak", "*.tmp"}},
                         {"*.obj", 1, ';', {"*.bak", "*.tmp", "*.obj"}},
                         {".bak.tmp", 1, '.', {"bak", "tmp"}},
                         {"-", 0, '.', {"bak", "tmp"}},
                         {"", 1, '.', {"bak", "tmp"}},
                         {"*.c", 1, ';', {"*.c"}},  // leaving extension mode starts afresh
                     });
    // Turning a list on again with a pattern drops the old patterns, unlike the empty text above.
    // "+ignored" adds nothing and keeps the list.
    PatternList off;
    applySteps(off, {
                        {"*.bak", 1, ';', {"*.bak"}},
                        {"-", 0, ';', {"*.bak"}},
                        {"*.tmp", 1, ';', {"*.tmp"}},  // an inactive list is cleared first
                        {"+ignored", 1, ';', {"*.tmp"}},
                        {";;*.c;", 1, ';', {"*.tmp", "*.c"}},
                    });
}

// The exclusion list takes a text that begins with a dot as a pattern, as a list file does.
TEST(PatternList, WithoutExtensionListsADotBeginsAPattern) {
    PatternList list;
    // Must be set before assign, which decides there how to read a leading dot. When false,
    // ".bak.tmp" is one more pattern and the delimiter stays ';'.
    list.extensionLists = false;
    applySteps(list, {
                         {".git/;.bashrc", 1, ';', {".git/", ".bashrc"}},
                         {".bak.tmp", 1, ';', {".git/", ".bashrc", ".bak.tmp"}},
                         {"-", 0, ';', {".git/", ".bashrc", ".bak.tmp"}},
                         {"*.o", 1, ';', {"*.o"}},
                     });
}

TEST(PatternList, StoreListStartsInactiveWithTheArchiverExtensions) {
    PatternList store;
    store.assign(".ARJ.ZIP.PAK.ARC.LZH");
    // Only the flag is cleared. The five extensions remain, so the empty switch in the first step
    // can activate them all.
    store.active = 0;
    EXPECT_FALSE(store.matches("a.zip"));
    applySteps(store, {
                          {"", 1, '.', {"ARJ", "ZIP", "PAK", "ARC", "LZH"}},
                          {".zoo", 1, '.', {"zoo"}},
                          {"*.zoo", 1, ';', {"*.zoo"}},
                      });
}

struct MatchCase {
    const char* switchText;
    const char* path;
    bool expected;
};

constexpr MatchCase MATCH_CASES[] = {
    {".arj", "a.arj", true},        {".arj", "A.ARJ", true},        {".arj", "dir.arj/a", false},
    {".gz", "a.tar.gz", false},     {".tar.gz", "a.tar.gz", false}, {".*", "readme", true},
    {".*", "a.b", true},            {".bak", "readme", false},      {".b?k", "dir/x.BAK", true},
    {"temp/", "temp", true},        {"temp/", "temp/a.c", true},    {"temp/", "TEMP/x/b.c", true},
    {"temp/", "temporary/a.c", false}, {"temp\\", "temp\\a.c", true}, {"temp\\", "temp/a.c", true},
    {"sub/*.c", "sub/a.c", true},   {"sub/*.c", "sub/deep/b.c", true},
    {"sub/*.c", "a.c", false},      {"sub/*.c", "other/sub/a.c", false},
    {"SUB/*.C", "sub/x.c", true},   {"sub\\*.c", "sub\\a.c", true},
    {"*.c", "x/y/z.c", true},       {"*.c", "x.c/y", false},        {"*.c;*.h", "a.h", true},
    {"a.c", "dir/A.C", true},       {"[ab]*.txt", "b1.txt", true},  {"[ab]*.txt", "c1.txt", false},
    // A tree pattern takes the directory wherever the scan meets it, each name by its pattern.
    {"temp/", "x/temp/a.c", true},  {"temp/", "x/temporary/a.c", false}, {"temp/", "x/temp", true},
    {"a/b/", "x/a/b/c.c", true},    {"a/b/", "x/a/c/b/d.c", false}, {"a/b/", "ya/b/c.c", false},
    {"temp\\", "x\\TEMP\\a.c", true}, {"b*/", "a/build/x.o", true},   {"b*/", "a/sub/x.o", false},
    {"x.c/", "x.c", true},
};

// Under the POSIX rules "*" takes dots as the file search does, and a dot name is a name.
constexpr MatchCase POSIX_MATCH_CASES[] = {
    {".bashrc", "home/.bashrc", true}, {"*bashrc", ".bashrc", true},   {"*bashrc", "sub/x.bashrc", true},
    {"*", ".env", true},              {"*", "a.b.c", true},            {"*.*", "README", true},
    {"*.o", "dir/a.b.o", true},       {"*.o", "a.oo", false},          {"*.c", "x.c/y", false},
    {"?bashrc", ".bashrc", false},    {".g?t/", "src/.git/config", true}, {".git/", "src/.github/x", false},
    {"*.cache/", "home/.cache/f", true},  {"*rc", ".bashrc", true},
};

TEST(PatternList, MatchesTable) {
    for (const MatchCase& c : MATCH_CASES) {
        SCOPED_TRACE(std::string(c.switchText) + " vs " + c.path);
        // The back() call on this text needs at least one character, so a row must not have an
        // empty switch text.
        const std::string text = c.switchText;
        // The POSIX build takes '/' for '\\' here; the DOS rules keep a typed '/' as it is.
        if (profile::pathRules != profile::PathRules::posix && (text.back() == '/' || strchr(c.path, '/'))) continue;
        PatternList list;
        list.assign(c.switchText);
        EXPECT_EQ(list.matches(c.path), c.expected);
        list.assign("-");
        EXPECT_FALSE(list.matches(c.path));  // an inactive list matches nothing
    }
}

TEST(PatternList, PosixMatchesTable) {
    SKIP_UNLESS_POSIX_BUILD("the POSIX rules of the file search");
    // "*" may take a leading dot but "?" may not: "*bashrc" matches .bashrc, while "?bashrc" of
    // the same length does not. "*.*" also takes README, which has no dot.
    for (const MatchCase& c : POSIX_MATCH_CASES) {
        SCOPED_TRACE(std::string(c.switchText) + " vs " + c.path);
        PatternList list;
        // Otherwise ".bashrc" would be read as the extension bashrc instead of a file name.
        list.extensionLists = false;
        list.assign(c.switchText);
        EXPECT_EQ(list.matches(c.path), c.expected);
    }
}

// What the file search need not enter: a directory a tree pattern takes.
TEST(PatternList, ExcludesTreeOnlyByTreePatterns) {
    PatternList list;
    list.extensionLists = false;
    // A closing '/' or '\\' makes a tree pattern, so this list holds two of them and one file
    // pattern.
    list.assign("build/;*.o;.git\\");
    EXPECT_TRUE(list.excludesTree("src/build"));
    EXPECT_TRUE(list.excludesTree("a/.git"));
    // The whole directory name has to match; build as a mere beginning is not enough.
    EXPECT_FALSE(list.excludesTree("src/builds"));
    EXPECT_FALSE(list.excludesTree("x.o"));      // a file pattern leaves directories alone
    list.assign("-");
    EXPECT_FALSE(list.excludesTree("src/build"));
}

class TextFileTest : public ::testing::Test {
protected:
    // Keeps the pointer, not a copy of the text, and TearDown puts it back so that a change to
    // this global setting cannot reach the next test.
    void SetUp() override { savedMarkers = settings.listMarkers; }
    void TearDown() override { settings.listMarkers = savedMarkers; }
    // A limit of 0 means no limit. Other limits count the terminating zero as well.
    std::string readWhole(const std::string& name, size_t limit) {
        char* text = nullptr;
        // A FileFailure converts to true on failure, so false here means the file was read.
        EXPECT_FALSE(readTextFile(name.c_str(), limit, text));
        std::string out = text != nullptr ? text : "";
        // The caller owns the buffer and releases it with free, after the copy above has been
        // taken.
        free(text);
        return out;
    }
    TempDir dir;
    char* savedMarkers = nullptr;
};

TEST_F(TextFileTest, ReadsWholeFilesInTextModeUpToTheLimit) {
    writeFile(dir / "crlf.txt", "one\r\ntwo\r\n\r\nend");
    EXPECT_EQ(readWhole(dir / "crlf.txt", 0), "one\ntwo\n\nend");
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // "af" of "after" would become part of it.
    writeFile(dir / "ctrlz.txt", "text\r\n\x1A" "after");  // the text ends at a Ctrl-Z
    EXPECT_EQ(readWhole(dir / "ctrlz.txt", 0), "text\n");
    writeFile(dir / "empty", "");
    EXPECT_EQ(readWhole(dir / "empty", 0), "");
    writeFile(dir / "abc", "abcdef");
    // Four bytes hold three characters and the terminating zero; the limit of 1 below leaves room
    // for the zero alone.
    EXPECT_EQ(readWhole(dir / "abc", 4), "abc");
    EXPECT_EQ(readWhole(dir / "abc", 1), "");
    // The largest possible limit must not wrap around in the size arithmetic.
    EXPECT_EQ(readWhole(dir / "abc", SIZE_MAX), "abcdef");
    const std::string big = sampleText(200000, 7);  // beyond 65534: read whole here
    writeFile(dir / "big", big);
    EXPECT_EQ(readWhole(dir / "big", 0), big);
}

TEST_F(TextFileTest, ReadsAPipeToItsEnd) {
    SKIP_WITHOUT_POSIX_FILES();
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string data = sampleText(70000, 3);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs a thread of
    // its own.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        size_t done = 0;
        while (fd >= 0 && done < data.size()) {
            // A write may take only part of the data, so done advances by the count returned.
            const ssize_t n = write(fd, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        // The reader sees the end of the pipe only once this write end is closed.
        if (fd >= 0) close(fd);
    });
    const std::string got = readWhole(fifo, 0);
    // The thread uses fifo and data by reference and must finish before they go out of scope.
    writer.join();
    EXPECT_EQ(got, data);
}

// A file that cannot be opened is the failure handed up; the driver's stop for it is code 6.
TEST_F(TextFileTest, MissingFileIsTheFailureCantOpen) {
    const std::string missing = dir / "missing";
    char* text = nullptr;
    const FileFailure failure = readTextFile(missing.c_str(), 0, text);
    EXPECT_EQ(failure.kind, FileFailure::Kind::cantOpen);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(failure.name, missing);
    EXPECT_EQ(text, nullptr);
    PatternList list;
    // The second argument holds the marker characters. The failure names the file without its
    // marker.
    const FileFailure listed = list.assign(("!" + missing).c_str(), "!");
    EXPECT_EQ(listed.kind, FileFailure::Kind::cantOpen);
    EXPECT_EQ(listed.name, missing);
    // The statement runs in a child process, so neither the exit nor the change to worstError
    // touches this one.
    EXPECT_EXIT(
        {
            worstError = 0;  // a fatal stop exits with the worst code reported before
            stopFor(failure);
        },
        testing::ExitedWithCode(6), "");
}

TEST_F(TextFileTest, PatternFileAfterAListMarkerGivesOnePatternPerLine) {
    // Mixes CR LF, LF and a last line without an end; the blank line must give no pattern.
    writeFile(dir / "names.lst", "*.obj\r\n\r\nsub dir/*.tmp\n*.bak");
    PatternList list;
    EXPECT_FALSE(list.assign((std::string("!") + (dir / "names.lst")).c_str(), "!"));
    // The file is split at line ends, yet the list keeps ';' as its delimiter.
    EXPECT_EQ(list.delimiter, ';');
    EXPECT_EQ(contents(list.patterns), (Strings{"*.obj", "sub dir/*.tmp", "*.bak"}));
    EXPECT_TRUE(list.matches("sub dir/x.tmp"));
    PatternList plain;
    EXPECT_FALSE(plain.assign("!names.lst", ""));  // without markers it is a pattern like any other
    EXPECT_EQ(contents(plain.patterns), (Strings{"!names.lst"}));
}

}  // namespace
