// extract/entry_names_test.cpp - which stored names the NAMES of a command line select.
#include "extract/entry_names.h"

#include <gtest/gtest.h>

namespace {

struct SelectCase {
    const char* pattern;
    const char* stored;
    bool selected;
};

// Name parts as the archiver's file search selects files: "*" and "*.*" every name, a "*"
// inside a name part whatever it meets; a directory part against the entry's directories.
constexpr SelectCase SELECT_CASES[] = {
    {"*", "notes.txt", true},
    {"*", "dir/.profile", true},
    {"*.*", "README", true},
    {"*.txt", "a.tar.txt", true},
    {"*.txt", "txt", false},
    {"star*", "star*file.txt", true},
    {"star*", "stack.txt", false},
    {"*le1*.c", "file1x.c", true},
    {"?.txt", "a.txt", true},
    {"[ab].txt", "b.txt", true},
    {"[ab].txt", "c.txt", false},
    {"NOTES.TXT", "notes.txt", true},
    {"notes.txt", "notes.txt.bak", false},
    {"home/Music/*", "home/Music/song.mp3", true},
    {"home/Music/*", "home/Music/sub/song.mp3", false},
    {"home/Music/*", "home/Videos/a.mp4", false},
    {"home/*/*.mp3", "home/Music/song.mp3", true},
    {"home\\Music\\*", "home/Music/song.mp3", true},
    {"home/Music/*", "home\\Music\\song.mp3", true},
    {"home/", "home/Music/sub/song.mp3", true},
    {"home/", "home", true},
    {"home/", "homework/a.txt", false},
    {"home/", "other/home/a.txt", false},
    {"Home\\", "home/a.txt", true},
    {"h*/", "home/a.txt", true},
    {"home/Music/", "home/Music/a.mp3", true},
    {"home/Music/", "home/a.mp3", false},
};

TEST(SelectEntry, NamePartsDirectoriesAndTrees) {
    for (const SelectCase& c : SELECT_CASES) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.stored);
        std::vector<bool> matched(1, false);
        EXPECT_EQ(selectEntry({c.pattern}, c.stored, matched), c.selected);
        EXPECT_EQ(matched[0], c.selected);
    }
}

TEST(SelectEntry, EveryNameIsTriedAndNoneSelectsAll) {
    std::vector<bool> matched(3, false);
    EXPECT_TRUE(selectEntry({"*.c", "*.txt", "a*"}, "a.txt", matched));
    EXPECT_EQ(matched, (std::vector<bool>{false, true, true}));
    std::vector<bool> none;
    EXPECT_TRUE(selectEntry({}, "anything", none));
}

}  // namespace
