// extract/safe_path_test.cpp - stored names made relative, and creation below a destination that
// never follows a link planted there.
#include "extract/safe_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/platform.h"
#include "profile.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Checks how stored names become components, first by rules common to every system and then by
// those that depend on the path rules built in, and how directories and files are created below a
// destination. The name tests run tables through relativeComponents. The others work in temporary
// directories on disk and compare the resulting tree, so that stray directories or temporary files
// left behind show up as well.
struct NameCase {
    const char* stored;
    NameCheck check;
    const char* joined;   // the components joined by '/'
};

// A ".." is refused where it stands, not resolved against the part before it: "a/.." fails though
// it would stay inside. The drive prefix goes first, so "C:..\x" is read as "..\x" and refused.
constexpr NameCase NAME_CASES[] = {
    {"a/b/c.txt", NameCheck::ok, "a/b/c.txt"},
    {"a\\b\\c.txt", NameCheck::ok, "a/b/c.txt"},
    {"/etc/x", NameCheck::ok, "etc/x"},
    {"//x", NameCheck::ok, "x"},
    {"C:\\x", NameCheck::ok, "x"},
    {"C:x", NameCheck::ok, "x"},
    {"\\\\host\\share\\x", NameCheck::ok, "host/share/x"},
    {"./a/./b/", NameCheck::ok, "a/b"},
    {"a//b", NameCheck::ok, "a/b"},
    {"..x", NameCheck::ok, "..x"},
    {"../x", NameCheck::parentComponent, ""},
    {"a/../../x", NameCheck::parentComponent, ""},
    {"a\\..\\x", NameCheck::parentComponent, ""},
    {"C:..\\x", NameCheck::parentComponent, ""},
    {"a/..", NameCheck::parentComponent, ""},
    {"", NameCheck::empty, ""},
    {"/", NameCheck::empty, ""},
    {"C:", NameCheck::empty, ""},
    {"./.", NameCheck::empty, ""},
};

TEST(RelativeComponents, StoredNameCases) {
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(c.stored);
        std::vector<std::string> parts;
        EXPECT_EQ(relativeComponents(c.stored, parts), c.check);
        // A refused name can leave the components before the refusal in parts ("a/.." leaves "a"),
        // so they are compared only for ok.
        if (c.check != NameCheck::ok) continue;
        std::string joined;
        for (const std::string& p : parts) joined += (joined.empty() ? "" : "/") + p;
        EXPECT_EQ(joined, c.joined);
    }
}

// Names this system would take for something else, or cannot create: refused whole.
constexpr bool WINDOWS_RULES = profile::pathRules == profile::PathRules::dos;

struct SystemNameCase {
    const char* stored;
    bool windows;   // refused on Windows (systemName); otherwise an ordinary name there
};

// The device check looks at the text before the first dot, less trailing spaces: "NUL .txt" gives
// NUL and is refused. COM10 has five characters and COM0 a digit outside 1 to 9, so both pass.
// Each component is checked, as "trail./x" shows, and "..." is refused for its last dot while
// "...x" passes.
constexpr SystemNameCase SYSTEM_NAME_CASES[] = {
    {"NUL", true},           {"dir/con.txt", true},     {"CON.tar.gz", true},   {"aux", true},
    {"prn/x", true},         {"COM1", true},            {"lpt9.doc", true},     {"conin$", true},
    {"NUL .txt", true},      {"trail.", true},          {"trail./x", true},     {"space ", true},
    {"ads.txt:stream", true}, {"12:00.log", true},      {"a<b", true},          {"a|b", true},
    {"what?", true},         {"star*", true},           {"quote\"d", true},    {"tab\tname", true},
    {"COM0", false},         {"COM10", false},          {"console.txt", false}, {"nul_ok", false},
    {".hidden", false},      {"a.b.c", false},          {"LPT", false},         {"...x", false},
    {"...", true},
};

TEST(RelativeComponents, NamesTheSystemTakesForSomethingElse) {
    for (const SystemNameCase& c : SYSTEM_NAME_CASES) {
        SCOPED_TRACE(c.stored);
        std::vector<std::string> parts;
        EXPECT_EQ(relativeComponents(c.stored, parts),
                  WINDOWS_RULES && c.windows ? NameCheck::systemName : NameCheck::ok);
    }
    std::vector<std::string> parts;
    // 256 bytes is one over the limit for a component, and substr(1) below makes exactly 255. The
    // dos rules check no length, so there both are ok.
    const std::string longPart(256, 'a');
    EXPECT_EQ(relativeComponents(("d/" + longPart).c_str(), parts), WINDOWS_RULES ? NameCheck::ok : NameCheck::tooLong);
    EXPECT_EQ(relativeComponents(("d/" + longPart.substr(1)).c_str(), parts), NameCheck::ok);
}

TEST(OpenBelow, CreatesDirectoriesButNeverFollowsLinks) {
    TempDir dir, outside;
    const int base = openDestinationDirectory(dir.path().c_str());
    ASSERT_GE(base, 0);
    // Only the first two of the three components are opened or created; the tree below must not
    // contain "c".
    int fd = openBelow(base, {"a", "b", "c"}, 2, true, 0755);
    ASSERT_GE(fd, 0);
    closeFile(fd);
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"a/", "a/b/"}));

    writeFile(dir / "file", "");
    // Opening "file" as a directory fails with ENOTDIR rather than ENOENT, so openBelow does not
    // try to create anything.
    EXPECT_LT(openBelow(base, {"file", "x"}, 2, true, 0755), 0);
    EXPECT_EQ(errno, ENOTDIR);
    // Where the link cannot be made, this part is skipped.
    if (symlink(outside.path().c_str(), (dir / "link").c_str()) == 0) {
        errno = 0;
        EXPECT_LT(openBelow(base, {"link", "x"}, 2, true, 0755), 0);
        EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;   // Linux says ENOTDIR
    }
    EXPECT_TRUE(listTree(outside.path()).empty());
    closeFile(base);
}

// Without leave to replace, the rename fails and abandonOutput removes the temporary file. With
// it, commitOutput has cleared tempName, so abandonOutput only closes the directory. Either way
// "old" is the one name left.
TEST(OutputFile, CommitsWithoutReplacingUnlessAllowed) {
    TempDir dir;
    writeFile(dir / "old", "old");
    for (bool mayReplace : {false, true}) {
        OutputFile f;
        f.dirFd = openDestinationDirectory(dir.path().c_str());
        f.name = "old";
        ASSERT_TRUE(createTemporary(f));
        ASSERT_TRUE(writeHandle(f.fd, "new", 3));
        closeFile(f.fd);
        // Marks the descriptor as closed, or abandonOutput would close it a second time.
        f.fd = -1;
        EXPECT_EQ(commitOutput(f, mayReplace), mayReplace);
        abandonOutput(f);
        EXPECT_EQ(readFile(dir / "old"), mayReplace ? "new" : "old");
        EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"old"});   // no temporary left
    }
}

}  // namespace
