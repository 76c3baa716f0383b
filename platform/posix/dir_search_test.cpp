// platform/posix/dir_search_test.cpp - find first / find next on a real directory: attribute
// masks, DOS-style names, exact names, symbolic links, FIFOs and files of 4 GiB or more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

std::map<std::string, DirEntry> searchAll(const std::string& pattern, unsigned mask) {
    std::map<std::string, DirEntry> found;
    DirEntry e{};
    DirSearch* s = findFirst(pattern.c_str(), mask, e);
    if (s == nullptr) return found;
    do {
        EXPECT_EQ(found.count(e.name), 0u) << "reported twice: " << e.name;
        found[e.name] = e;
    } while (findNext(s, e));
    findClose(s);
    return found;
}

std::set<std::string> namesOf(const std::map<std::string, DirEntry>& found) {
    std::set<std::string> names;
    for (const auto& [name, entry] : found) names.insert(name);
    return names;
}

class DirSearchTest : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "a.txt", "hello");
        writeFile(dir / "ro.txt", "r");
        chmod((dir / "ro.txt").c_str(), 0444);
        writeFile(dir / ".hid", "h");
        writeFile(dir / "noext", "n");
        writeFile(dir / "back\\slash.c", "b");
        testing_support::makeDirectories(dir / "sub");
        ASSERT_EQ(symlink("a.txt", (dir / "linkfile").c_str()), 0);
        ASSERT_EQ(symlink("sub", (dir / "linkdir").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    }
    TempDir dir;
};

// The masks select as on DOS, but for dotfiles: POSIX has no hidden files. Names match as the
// Windows NT search matches them: "*" and "*.*" take every name, dots or not.
TEST_F(DirSearchTest, MasksAndNamesSelectAsTheNtSearch) {
    const std::set<std::string> files = {"a.txt", "ro.txt", "noext", "linkfile", "back\\slash.c", ".hid"};
    std::set<std::string> withDirectories = files;
    withDirectories.insert({"sub", "linkdir"});
    struct Case { const char* pattern; unsigned mask; std::set<std::string> names; };
    const Case cases[] = {
        {"*.*", 0x21, files},
        {"*.*", 0x27, files},
        {"*.*", 0x37, withDirectories},                       // never "." nor ".."
        {"*.*", 0x31, withDirectories},
        {"*", 0x21, files},
        {"*.", 0x21, {"noext", "linkfile"}},                  // no extension
        {"*.TXT", 0x21, {"a.txt", "ro.txt"}},                 // letters folded in patterns
        {"*.t*", 0x21, {"a.txt", "ro.txt"}},
        {"*t", 0x21, {"a.txt", "ro.txt", "noext"}},
        {".*", 0x21, {".hid"}},
        {"?.txt", 0x21, {"a.txt"}},
        {"??.txt", 0x21, {"a.txt", "ro.txt"}},                // "?" takes none before a dot
        {"a?txt", 0x21, {}},                                  // ...and never the dot itself
        {"a.txt", 0x21, {"a.txt"}},                           // an exact name
        {".hid", 0x21, {".hid"}},
        {"A.TXT", 0x21, {}},                                  // exact names keep their case
        {"sub", 0x21, {}},
        {"sub", 0x37, {"sub"}},
        {"fifo", 0x3F, {}},                                   // never a FIFO
        {"dangling", 0x3F, {}},
        {"nothing*", 0x37, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " mask " + std::to_string(c.mask));
        EXPECT_EQ(namesOf(searchAll(dir / c.pattern, c.mask)), c.names);
    }
    // The last extension decides for "*.c": x.tar.c is taken, x.c.bak is not.
    writeFile(dir / "x.tar.c", "t");
    writeFile(dir / "x.c.bak", "b");
    EXPECT_EQ(namesOf(searchAll(dir / "*.c", 0x21)), (std::set<std::string>{"back\\slash.c", "x.tar.c"}));
    // A name with a backslash is reported marked, so that the file list can name what it
    // leaves out; no other name carries the mark.
    for (const auto& [name, entry] : searchAll(dir / "*.*", 0x37))
        EXPECT_EQ(entry.unstorableName, name == "back\\slash.c") << name;
}

TEST_F(DirSearchTest, EntriesCarryAttributesSizeTimeAndLinks) {
    chmod((dir / "a.txt").c_str(), 04755);
    chmod((dir / "sub").c_str(), 0750);
    chmod((dir / ".hid").c_str(), 0644);
    // headerMode: the encoding of UNIX-host archives, file type above the permission bits.
    struct Case { const char* name; uint8_t attributes; uint32_t size; bool link; uint16_t mode; };
    const Case cases[] = {
        {"a.txt", 0x20, 5, false, 0x19ED},  {"ro.txt", 0x21, 1, false, 0x1124},
        {".hid", 0x20, 1, false, 0x11A4},   {"sub", 0x10, 0, false, 0x21E8},
        {"linkfile", 0x20, 5, true, 0x19ED}, {"linkdir", 0x10, 0, true, 0x21E8},
    };
    const auto found = searchAll(dir / "*.*", 0x37);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(found.count(c.name), 1u);
        const DirEntry& e = found.at(c.name);
        EXPECT_EQ(e.attributes, c.attributes);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.symbolicLink, c.link);
        EXPECT_FALSE(e.tooLarge);
        struct stat st;
        ASSERT_EQ(stat((dir / c.name).c_str(), &st), 0);
        EXPECT_EQ(e.dosTime, toDosTime(st.st_mtime));
        EXPECT_EQ(e.headerTime, uint32_t(st.st_mtime));
        EXPECT_EQ(e.headerMode, c.mode);
    }
}

TEST_F(DirSearchTest, PathFormsAndFailures) {
    // Backslashes separate as slashes do; a missing directory or a bare directory part
    // finds nothing.
    const std::string dosPattern = dir.path() + "\\*.txt";
    EXPECT_EQ(namesOf(searchAll(dosPattern, 0x21)), (std::set<std::string>{"a.txt", "ro.txt"}));
    DirEntry e{};
    EXPECT_EQ(findFirst((dir / "missing/*.*").c_str(), 0x37, e), nullptr);
    EXPECT_EQ(findFirst((dir.path() + "/").c_str(), 0x37, e), nullptr);
    // A relative pattern searches the current directory.
    char cwd[4096];
    ASSERT_TRUE(currentDirectory(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const auto here = namesOf(searchAll("*.txt", 0x21));
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(here, (std::set<std::string>{"a.txt", "ro.txt"}));
}

TEST(DirSearchLarge, FilesOf4GiBOrMoreAreFlagged) {
    TempDir dir;
    struct Case { const char* name; int64_t size; bool tooLarge; uint32_t reported; };
    const Case cases[] = {
        {"below.bin", (int64_t(1) << 32) - 1, false, UINT32_MAX},
        {"at.bin", int64_t(1) << 32, true, UINT32_MAX},
        {"above.bin", (int64_t(5) << 32) + 7, true, UINT32_MAX},
    };
    for (const Case& c : cases) {
        const int fd = open((dir / c.name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        const bool sparse = ftruncate(fd, c.size) == 0;
        close(fd);
        if (!sparse) GTEST_SKIP() << "no sparse files here";
    }
    const auto found = searchAll(dir / "*.bin", 0x21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(found.count(c.name), 1u);
        EXPECT_EQ(found.at(c.name).tooLarge, c.tooLarge);
        EXPECT_EQ(found.at(c.name).size, c.reported);
    }
}

}  // namespace
