// select/file_list_test.cpp - the selection built from specs on real directory trees, and the
// name forms and look-ups of its entries.
#include "select/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "base/messages.h"
#include "front/run_settings.h"
#include "select/filename.h"
#include "select/selection_rules.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

using Names = std::vector<std::string>;

// The names of the list, with the separator that a search inserts written as '/' (the DOS rules
// insert '\\'), so that one table of expectations serves every build profile.
Names namesOf(const FileList& list) {
    Names out;
    for (const FileEntry* e = list.head; e; e = e->next) {
        std::string name = e->name;
        if (profile::pathRules == profile::PathRules::dos) std::replace(name.begin(), name.end(), '\\', '/');
        out.push_back(name);
    }
    return out;
}

Names asListed(Names names) {
    if (profile::pathRules == profile::PathRules::dos)
        for (std::string& name : names) std::replace(name.begin(), name.end(), '\\', '/');
    return names;
}

Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Runs each test inside a fresh temporary directory, with the selection settings of a plain
// "a" command, and puts everything back afterwards.
class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        savedMarkers = settings.listMarkers;
        settings.listMarkers = const_cast<char*>("!");
        selectionRules.searchAttributes = 0x21;
        selectionRules.recurse = false;
        selectionRules.excludePath = 0;
        selectionRules.nameDisplay = 0;
        selectionRules.fullPath = 0;
        setArchive("arch.arj");
        setBase("");
        settings.excludeList.clear();
        settings.excludeList.active = 0;
        settings.excludeList.delimiter = ';';
        settings.excludeList.extensionLists = false;   // as the run sets it
        selectionRules.excludeList = &settings.excludeList;
        errorsBefore = errorCount;
        worstBefore = worstError;
    }
    void TearDown() override {
        settings.excludeList.clear();
        settings.excludeList.active = 0;
        settings.listMarkers = savedMarkers;
        selectionRules.recurse = false;
        selectionRules.searchAttributes = 0x21;
        setArchive("");
        setBase("");
        selectionRules.excludeList = nullptr;
        errorCount = errorsBefore;  // the errors reported here are no one else's
        worstError = worstBefore;
        ASSERT_EQ(chdir(oldCwd.c_str()), 0);
    }
    static void setArchive(const std::string& name) {
        ASSERT_TRUE(copyBounded(selectionRules.archiveName, sizeof selectionRules.archiveName, name.c_str()));
    }
    static void setBase(const std::string& base) {
        ASSERT_TRUE(copyBounded(selectionRules.baseDirectory, sizeof selectionRules.baseDirectory,
                                base.c_str()));
    }
    // The names selected by the specs, given as command-line arguments.
    Names select(const std::vector<std::string>& specs) {
        FileList list;
        for (const std::string& spec : specs) {
            EXPECT_FALSE(addSpec(list, spec.c_str(), settings.listMarkers, false));
        }
        return namesOf(list);
    }
    int newErrors() const { return errorCount - errorsBefore; }
    void files(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) writeFile(dir / p, "x");
    }

    TempDir dir;
    std::string oldCwd;
    char* savedMarkers = nullptr;
    int errorsBefore = 0;
    int worstBefore = 0;
};

// The platform's search decides a spec of "?" and closing "*" (here the Windows NT rules:
// "*" takes names with and without dots, "*.c" the names whose last extension is c); the own
// matcher filters the others, name part and extension apart. Dotfiles are names as any other.
TEST_F(FileListTest, WildcardsSelectByTheSpecDotNamesIncluded) {
    SKIP_UNLESS_POSIX_BUILD("'*' matches every name, and no name is hidden by its dot");
    files({"a.c", "b.c", "c.txt", ".hidden.c", "x.tar.c", "sub/d.c", "readme", "ab1c.txt"});
    const Names every = {".hidden.c", "a.c", "ab1c.txt", "b.c", "c.txt", "readme", "x.tar.c"};
    const struct {
        const char* pattern;
        Names expected;
    } cases[] = {
        {"*.c", {".hidden.c", "a.c", "b.c", "x.tar.c"}},
        {"*.*", every},
        {"*", every},
        {"*.", {"readme"}},
        {"?.c", {"a.c", "b.c"}},
        {".hidden.c", {".hidden.c"}},
        {"a*c.txt", {"ab1c.txt"}},
        {"[ab]*", {}},
        {"[ab]*.*", {"a.c", "ab1c.txt", "b.c"}},
        {"sub/*.c", {"sub/d.c"}},
        {"sub\\*.c", {"sub\\d.c"}},  // the directory part stays as typed
        {"./a.c", {"./a.c"}},
        {"nothing.*", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(sorted(select({c.pattern})), sorted(asListed(c.expected)));
    }
    EXPECT_EQ(newErrors(), 0);  // patterns that match nothing report nothing
}

TEST_F(FileListTest, RecursionVisitsFilesBeforeSubdirectoriesDotDirectoriesIncluded) {
    files({"a.c", "sub/b.c", "sub/x.h", "sub/deep/c.c", ".git/d.c", "sub/.cache/e.c"});
    selectionRules.recurse = true;
    const Names all = select({"*.c"});
    EXPECT_EQ(sorted(all), (Names{".git/d.c", "a.c", "sub/.cache/e.c", "sub/b.c", "sub/deep/c.c"}));
    EXPECT_EQ(all.front(), "a.c");
    EXPECT_EQ(sorted(select({"sub/*.c"})), (Names{"sub/.cache/e.c", "sub/b.c", "sub/deep/c.c"}));
    EXPECT_EQ(select({"sub/*.c"}).front(), "sub/b.c");
}

// A mistyped name is an error naming it (1), where a wildcard that matches nothing in an
// existing directory stays silent; a name that exists but is not selected (a directory
// without -a1, an excluded file) is no error either.
TEST_F(FileListTest, NamesThatFindNothingAreReported) {
    files({"a.c", "sub/b.c", "sub/deep/c.c"});
    struct Case { const char* pattern; bool recurse; int errors; Names expected; };
    const Case cases[] = {
        {"typo.c", false, 1, {}},
        {"a.c", false, 0, {"a.c"}},
        {"nodir/a.c", false, 1, {}},
        {"nodir/*.c", false, 1, {}},      // the directory part itself is missing
        {"none*.c", false, 0, {}},
        {"sub", false, 0, {}},            // a directory: it exists
        {"c.c", true, 0, {"sub/deep/c.c"}},   // found below by -r
        {"typo.c", true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        selectionRules.recurse = c.recurse;
        const int before = newErrors();
        EXPECT_EQ(select({c.pattern}), c.expected);
        EXPECT_EQ(newErrors() - before, c.errors);
    }
    EXPECT_EQ(worstError, EXIT_ERRORS_FOUND);
    selectionRules.recurse = false;
    settings.excludeList.assign("a.c");
    const int before = newErrors();
    EXPECT_EQ(select({"a.c"}), Names{});
    EXPECT_EQ(newErrors(), before);
}

TEST_F(FileListTest, AttributeMasksOfTheASwitch) {
    files({"a.c", "ro.c", "sub/b.c"});
    ASSERT_EQ(chmod((dir / "ro.c").c_str(), 0444), 0);
    for (const int32_t mask : {0x21, 0x27}) {  // no -a, -a: files only, read-only ones too
        selectionRules.searchAttributes = mask;
        FileList list;
        EXPECT_FALSE(addSpec(list, "*.*", "!", false));
        ASSERT_EQ(sorted(namesOf(list)), (Names{"a.c", "ro.c"})) << mask;
        for (const FileEntry* e = list.head; e; e = e->next) {
            EXPECT_EQ(e->attributes, std::string(e->name) == "ro.c" ? 0x21 : 0x20) << e->name;
        }
    }
}

TEST_F(FileListTest, DirectoriesAreEntriesWithA1) {
    files({"a.c", "sub/b.c"});
    selectionRules.searchAttributes = 0x37;
    FileList list;
    EXPECT_FALSE(addSpec(list, "*.*", "!", false));
    ASSERT_EQ(sorted(namesOf(list)), (Names{"a.c", "sub"}));
    for (const FileEntry* e = list.head; e; e = e->next) {
        EXPECT_EQ(e->attributes & ATTR_DIRECTORY, std::string(e->name) == "sub" ? 0x10 : 0)
            << e->name;
    }
    selectionRules.recurse = true;  // with -r a directory is both an entry and searched
    EXPECT_EQ(sorted(select({"*.*"})), (Names{"a.c", "sub", "sub/b.c"}));
    selectionRules.recurse = false;
    EXPECT_EQ(select({"sub"}), (Names{"sub"}));
    EXPECT_EQ(select({"sub/"}), Names{});  // no name to search for, with a base or without
    setBase(dir.path() + "/");
    EXPECT_EQ(select({"sub/"}), Names{});
}

TEST_F(FileListTest, DuplicatesKeepTheFirstPositionButDifferentPathTextsDoNot) {
    files({"a.c", "b.c"});
    EXPECT_EQ(select({"b.c", "*.c", "b.c"}).front(), "b.c");
    EXPECT_EQ(select({"b.c", "*.c"}).size(), 2u);
    EXPECT_EQ(select({"a.c", "./a.c"}), (Names{"a.c", "./a.c"}));
    // '\' and '/' are one separator here, so these two name one file and one entry.
    files({"sub/x.c"});
    EXPECT_EQ(select({"sub/x.c", "sub\\x.c"}), (Names{"sub/x.c"}));
}

TEST_F(FileListTest, TheArchiveAndTemporaryArchivesAreLeftOut) {
    SKIP_UNLESS_POSIX_BUILD("names that differ in letter case are two files");
    files({"arch.arj", "ARCH.ARJ", "a.c", "ARJTEMP.$03", "arjtemp.$00", "ARJTEMP.X"});
    EXPECT_EQ(sorted(select({"*.*"})), (Names{"ARCH.ARJ", "ARJTEMP.X", "a.c"}));
    EXPECT_EQ(newErrors(), 0);  // found by a wildcard: silently
    EXPECT_EQ(select({"arch.arj", "a.c"}), (Names{"a.c"}));
    EXPECT_EQ(newErrors(), 1);  // named as an argument: "Can't add archive %s to itself"
    EXPECT_EQ(worstError, std::max(worstBefore, int(EXIT_USER_ERROR)));
    EXPECT_EQ(select({"ARJTEMP.$03"}), Names{});
}

TEST_F(FileListTest, TheArchiveUnderAnotherSpellingIsLeftOutToo) {
    files({"arch.arj", "a.c", "other/arch.arj", "sub/inner.arj", "sub/b.c"});
    const std::string leaf = dir.path().substr(dir.path().rfind('/') + 1);
    EXPECT_EQ(sorted(select({"./*.*"})), (Names{"./a.c"}));
    // Named as they stand, each is the error of adding the archive to itself.
    EXPECT_EQ(sorted(select({"../" + leaf + "/arch.arj", "sub/../arch.arj", ".//arch.arj"})),
              Names{});
    EXPECT_EQ(newErrors(), 3);
    EXPECT_EQ(worstError, EXIT_USER_ERROR);
    EXPECT_EQ(select({"other/*.*"}), (Names{"other/arch.arj"}));  // another file of that name
    setArchive(dir.path() + "/arch.arj");
    EXPECT_EQ(sorted(select({"*.*"})), (Names{"a.c"}));
    setArchive("sub/inner.arj");
    setBase(dir.path() + "/sub/");
    EXPECT_EQ(sorted(select({"*.*"})), (Names{"b.c"}));
    EXPECT_EQ(newErrors(), 3);   // those above: wildcards found the archive in silence
}

TEST_F(FileListTest, ExclusionsUseThePathAsTyped) {
    files({"a.c", "b.txt", "temp/c.c", "sub/d.c", "sub/e.txt"});
    selectionRules.recurse = true;
    settings.excludeList.assign("*.txt");
    settings.excludeList.assign(profile::pathRules == profile::PathRules::posix ? "temp/" : "temp\\");
    EXPECT_EQ(sorted(select({"*.*"})), (Names{"a.c", "sub/d.c"}));
    settings.excludeList.assign("-");
    settings.excludeList.assign("*.c");   // a list switched off starts afresh
    EXPECT_EQ(sorted(select({"*.*"})), (Names{"b.txt", "sub/e.txt"}));
}

// -x.name is the pattern .name, and a tree pattern leaves its directory out wherever the
// search meets it.
TEST_F(FileListTest, DotPatternsAndTreesAnywhere) {
    SKIP_UNLESS_POSIX_BUILD("names beginning with a dot are ordinary names");
    files({".bashrc", "a.o", "keep.c", "src/.git/config", "src/.git/objects/x", "Documents/reports/r.txt",
           "reports/top.txt", "src/lib.o", "src/.bashrc.bak"});
    selectionRules.recurse = true;
    settings.excludeList.assign(".git/;.bashrc");
    settings.excludeList.assign("*.o");
    settings.excludeList.assign("reports\\");
    EXPECT_EQ(sorted(select({"*.*"})), (Names{"keep.c", "src/.bashrc.bak"}));
    EXPECT_EQ(newErrors(), 0);
}

TEST_F(FileListTest, ListFilesExpandInPlace) {
    files({"a.c", "b.c", "c.c", "with space.txt", "!x.lst"});
    writeFile(dir / "main.lst", "a.c\n\n@more.list\r\n!x.lst\nwith space.txt\n  \nmissing.c\n");
    writeFile(dir / "more.list", "c.c\nb.c");
    // A listed name that is not there is named (missing.c); a line of blanks is not.
    EXPECT_EQ(select({"!main.lst"}), (Names{"a.c", "c.c", "b.c", "!x.lst", "with space.txt"}));
    EXPECT_EQ(newErrors(), 1);
    // "!*.lst" reads the file "!x.lst" as a list too: its line "x" names nothing.
    EXPECT_EQ(select({"!*.lst"}), (Names{"a.c", "c.c", "b.c", "!x.lst", "with space.txt"}));
    EXPECT_EQ(newErrors(), 3);
    EXPECT_EQ(select({"!nothing.lst"}), Names{});   // a mistyped list file is named too
    EXPECT_EQ(newErrors(), 4);
    EXPECT_EQ(select({"!none*.lst"}), Names{});     // a wildcard that finds nothing is not
    EXPECT_EQ(newErrors(), 4);
    makeDirectories(dir / "dir.lst");
    selectionRules.searchAttributes = 0x37;  // -a1: a directory matching a list spec is not read
    EXPECT_EQ(select({"!*.lst"}), (Names{"a.c", "c.c", "b.c", "!x.lst", "with space.txt"}));
    EXPECT_EQ(newErrors(), 6);
    selectionRules.searchAttributes = 0x21;
    // With -! given without characters an argument beginning with "!" is an ordinary spec.
    settings.listMarkers = const_cast<char*>("");
    EXPECT_EQ(select({"!x.lst"}), (Names{"!x.lst"}));
    EXPECT_EQ(newErrors(), 6);
}

TEST_F(FileListTest, ListFilesThatNameThemselvesAreReadOnce) {
    files({"a.c", "b.c", "c.c"});
    writeFile(dir / "self.lst", "a.c\n@self.lst\n@./self.lst\nb.c\n");
    EXPECT_EQ(select({"!self.lst"}), (Names{"a.c", "b.c"}));
    writeFile(dir / "one.lst", "@two.lst\na.c\n");
    writeFile(dir / "two.lst", "c.c\n@one.lst\n");
    EXPECT_EQ(select({"!one.lst"}), (Names{"c.c", "a.c"}));
    // A deep chain of different list files is cut with an error, not a crash.
    for (int i = 0; i < 40; ++i) {
        writeFile(dir / ("chain" + std::to_string(i) + ".lst"),
                  "@chain" + std::to_string(i + 1) + ".lst\n");
    }
    writeFile(dir / "chain40.lst", "a.c\n");
    EXPECT_EQ(select({"!chain0.lst"}), Names{});
    EXPECT_EQ(newErrors(), 1);
}

TEST_F(FileListTest, ArchiveNamedInAListFileIsAnError) {
    files({"arch.arj", "a.c"});
    writeFile(dir / "l.lst", "arch.arj\na.c\n");
    EXPECT_EQ(select({"!l.lst"}), (Names{"a.c"}));
    EXPECT_EQ(newErrors(), 1);
}

TEST_F(FileListTest, BaseDirectoryIsSearchedButNotPartOfTheName) {
    files({"src/a.c", "src/sub/b.c", "src/files.lst"});
    writeFile(dir / "src/files.lst", "sub/b.c\n");
    setBase(dir.path() + "/src/");
    selectionRules.recurse = true;
    EXPECT_EQ(select({"*.c"}), (Names{"a.c", "sub/b.c"}));
    selectionRules.recurse = false;
    EXPECT_EQ(select({"!files.lst"}), (Names{"sub/b.c"}));  // read from the base directory
}

TEST_F(FileListTest, SymbolicLinksAndSpecialFiles) {
    SKIP_WITHOUT_POSIX_FILES();
    files({"real.c", "dir/inner.c"});
    ASSERT_EQ(symlink("real.c", (dir / "link.c").c_str()), 0);
    ASSERT_EQ(symlink("gone.c", (dir / "dangling.c").c_str()), 0);
    ASSERT_EQ(symlink("dir", (dir / "linkdir").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.c").c_str(), 0600), 0);
    selectionRules.recurse = true;
    // A link to a file is the file; a dangling link and a FIFO are never selected; a link to a
    // directory is not entered.
    EXPECT_EQ(sorted(select({"*.c"})), (Names{"dir/inner.c", "link.c", "real.c"}));
    EXPECT_EQ(newErrors(), 0);
}

TEST_F(FileListTest, FilesOf4GiBOrMoreAreReportedAndLeftOut) {
    files({"small.c"});
    const std::string big = dir / "big.c";
    writeFile(big, "");
    if (truncate(big.c_str(), int64_t(1) << 32) != 0) GTEST_SKIP() << "no sparse files here";
    EXPECT_EQ(sorted(select({"*.c"})), (Names{"small.c"}));
    EXPECT_EQ(newErrors(), 1);
    settings.excludeList.assign("big.c");  // an excluded one is not reported
    EXPECT_EQ(select({"*.c"}), (Names{"small.c"}));
    EXPECT_EQ(newErrors(), 1);
}

TEST_F(FileListTest, PathsLongerThanThePathBufferAreReportedAndLeftOut) {
    SKIP_UNLESS_POSIX_BUILD("paths longer than the system's own limit of 260 bytes");
    const std::string d1(100, 'd'), d2(100, 'e'), d3(60, 'f');
    files({"a.c", d1 + "/" + d2 + "/ok.c", d1 + "/" + d2 + "/" + d3 + "/deep.c"});
    selectionRules.recurse = true;
    const Names got = select({"*.c"});
    EXPECT_EQ(sorted(got), sorted(Names{"a.c", d1 + "/" + d2 + "/ok.c"}));
    EXPECT_EQ(newErrors(), 1);
    const std::string tooLong(300, 's');
    EXPECT_EQ(select({tooLong}), Names{});
    EXPECT_EQ(newErrors(), 2);
    // A base directory that makes a found name too long to open: reported, left out.
    setBase(dir.path() + "/" + d1 + "/" + d2 + "/");
    selectionRules.recurse = false;
    EXPECT_EQ(select({"*.c", d3 + "/*.c"}), Names{"ok.c"});
    EXPECT_EQ(newErrors(), 3);
}

// The three name forms, by -e, -jl and -jf, with and without a base directory.
TEST(FileListNames, FullDisplayAndStoredNames) {
    SKIP_UNLESS_POSIX_BUILD("'/' as the root marker");
    struct Case {
        const char* base;
        int32_t excludePath, nameDisplay, fullPath;
        const char* full;
        const char* display;
        const char* stored;
    };
    const Case cases[] = {
        {"/work/src/", 0, 0, 0, "/work/src/sub/a.c", "/work/src/sub/a.c", "work/src/sub/a.c"},
        {"/work/src/", 1, 1, 0, "/work/src/sub/a.c", "sub/a.c", "sub/a.c"},
        {"/work/src/", -1, -1, 0, "/work/src/sub/a.c", "a.c", "a.c"},
        {"/work/src/", 0, 0, 1, "/work/src/sub/a.c", "/work/src/sub/a.c", "/work/src/sub/a.c"},
        {"/work/src/", 0, 0, -1, "/work/src/sub/a.c", "/work/src/sub/a.c", "/work/src/sub/a.c"},
        {"../up/", 0, 0, 0, "../up/sub/a.c", "../up/sub/a.c", "up/sub/a.c"},
        {"", 0, 0, 0, "sub/a.c", "sub/a.c", "sub/a.c"},
        {"", -1, -1, 0, "sub/a.c", "a.c", "a.c"},
    };
    const int32_t saved[3] = {selectionRules.excludePath, selectionRules.nameDisplay, selectionRules.fullPath};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -e " + std::to_string(c.excludePath) + " -jl " +
                     std::to_string(c.nameDisplay) + " -jf " + std::to_string(c.fullPath));
        ASSERT_TRUE(copyBounded(selectionRules.baseDirectory, sizeof selectionRules.baseDirectory, c.base));
        selectionRules.excludePath = c.excludePath;
        selectionRules.nameDisplay = c.nameDisplay;
        selectionRules.fullPath = c.fullPath;
        FileList list;
        const FileEntry& entry = appendEntry(list, "sub/a.c", FileEntry{});
        EXPECT_STREQ(fullName(entry), c.full);
        EXPECT_STREQ(displayName(entry), c.display);
        EXPECT_STREQ(storedName(entry), c.stored);
    }
    selectionRules.baseDirectory[0] = '\0';
    selectionRules.excludePath = saved[0];
    selectionRules.nameDisplay = saved[1];
    selectionRules.fullPath = saved[2];
}

TEST(FileListNames, FullNameOfAnotherEntryIsMergedAnew) {
    ASSERT_TRUE(copyBounded(selectionRules.baseDirectory, sizeof selectionRules.baseDirectory, "base/"));
    FileList list;
    const FileEntry& a = appendEntry(list, "a.c", FileEntry{});
    const FileEntry& b = appendEntry(list, "b.c", FileEntry{});
    EXPECT_STREQ(fullName(a), "base/a.c");
    EXPECT_STREQ(fullName(a), "base/a.c");
    EXPECT_STREQ(fullName(b), "base/b.c");
    EXPECT_STREQ(fullName(a), "base/a.c");
    selectionRules.baseDirectory[0] = '\0';
}

TEST(FileListNames, LookUpsFindTheFirstEntryWithTheSameName) {
    SKIP_UNLESS_POSIX_BUILD("names that differ in letter case are two files");
    FileList list;
    EXPECT_EQ(findByName(list, "x"), nullptr);
    EXPECT_EQ(findByStoredName(list, "x"), nullptr);
    FileEntry& readme = appendEntry(list, "README", FileEntry{});
    FileEntry& first = appendEntry(list, "a/x.c", FileEntry{});
    FileEntry& second = appendEntry(list, "b/x.c", FileEntry{});
    EXPECT_EQ(findByName(list, "README"), &readme);
    EXPECT_EQ(findByName(list, "readme"), nullptr);  // names are case-sensitive here
    EXPECT_EQ(findByName(list, "a\\x.c"), &first);
    EXPECT_EQ(findByName(list, "a/x.c/"), nullptr);
    EXPECT_EQ(findByStoredName(list, "b/x.c"), &second);
    const int32_t saved = selectionRules.excludePath;
    selectionRules.excludePath = -1;  // -e: both are stored as x.c, and the first one answers
    EXPECT_EQ(findByStoredName(list, "x.c"), &first);
    selectionRules.excludePath = saved;
    EXPECT_EQ(findByStoredName(list, "x.c"), nullptr);
    // Entries appended after a look-up are found too, among many.
    std::vector<FileEntry*> many;
    for (int i = 0; i < 3000; ++i) {
        many.push_back(&appendEntry(list, ("n/" + std::to_string(i)).c_str(), FileEntry{}));
        if (i % 700 == 0) {
            EXPECT_EQ(findByName(list, ("n/" + std::to_string(i)).c_str()), many[i]);
        }
    }
    for (int i = 0; i < 3000; i += 97) {
        EXPECT_EQ(findByName(list, ("n/" + std::to_string(i)).c_str()), many[i]);
        EXPECT_EQ(findByStoredName(list, ("n/" + std::to_string(i)).c_str()), many[i]);
    }
}

TEST(FileListNames, TempNames) {
    const struct {
        const char* path;
        bool temp;
    } cases[] = {
        {"ARJTEMP.$00", true}, {"arjtemp.$99", true}, {"dir/ArjTemp.$x", true},
        {"ARJTEMP.$", true},   {"ARJTEMP.", false},   {"xARJTEMP.$00", false},
        {"ARJTEMP.$00/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTempName(c.path), c.temp) << c.path;
}

}  // namespace
