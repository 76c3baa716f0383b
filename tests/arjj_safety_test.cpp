// tests/arjj_safety_test.cpp - arjj x and e on crafted archives: nothing is written outside the
// destination, no link there is followed, nothing existing is lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
namespace ab = arj_format;

namespace {

// A temporary directory holding the archive a.arj and the destination dest/.
struct Scene {
    TempDir dir;
    Scene(const std::vector<ab::Entry>& entries) {
        writeFile(dir / "a.arj", ab::archive(entries));
        makeDirectories(dir / "dest");
    }
    RunResult arjj(std::vector<std::string> args) {
        args.insert(args.begin(), arjjPath());
        RunOptions options;
        options.cwd = dir.path();
        return run(args, options);
    }
    std::vector<std::string> tree() { return listTree(dir.path()); }
};

TEST(ArjjSafety, StoredNamesStayBelowTheDestination) {
    struct Case {
        const char* stored;
        const char* extractedAs;   // below dest/; null: refused
    };
    const Case cases[] = {
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"/etc/x", "etc/x"},
        {"//x", "x"},
        {"C:\\x", "x"},
        {"C:x", "x"},
        {"\\\\host\\share\\x", "host/share/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Scene s({ab::file(c.stored, "payload")});
        const RunResult r = s.arjj({"x", "a.arj", "dest/"});
        std::vector<std::string> expected = {"a.arj", "dest/"};
        if (c.extractedAs) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(readFile(s.dir / "dest/" + c.extractedAs), "payload");
            std::string path = c.extractedAs;
            for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
                expected.push_back("dest/" + path.substr(0, slash + 1));
            expected.push_back(std::string("dest/") + c.extractedAs);
            std::sort(expected.begin(), expected.end());
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.out.find("\"..\""), std::string::npos) << r.out;
        }
        EXPECT_EQ(s.tree(), expected);
        EXPECT_FALSE(fileExists("/etc/x"));
    }
}

TEST(ArjjSafety, PlantedLinksAreNeverFollowed) {
    TempDir outside;
    writeFile(outside / "target", "precious");
    Scene s({ab::file("link/x", "through the link"), ab::file("filelink", "replaces the link")});
    ASSERT_EQ(symlink(outside.path().c_str(), (s.dir / "dest/link").c_str()), 0);
    ASSERT_EQ(symlink((outside / "target").c_str(), (s.dir / "dest/filelink").c_str()), 0);

    RunResult r = s.arjj({"x", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 1) << r.out;   // the link in the path, and the existing name
    EXPECT_EQ(listTree(outside.path()), std::vector<std::string>{"target"});

    r = s.arjj({"x", "-y", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 1) << r.out;   // the link in the path still refuses link/x
    EXPECT_EQ(readFile(outside / "target"), "precious");
    EXPECT_EQ(listTree(outside.path()), std::vector<std::string>{"target"});
    struct stat st;
    ASSERT_EQ(lstat((s.dir / "dest/filelink").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));    // -y replaced the link itself, not its target
    EXPECT_EQ(readFile(s.dir / "dest/filelink"), "replaces the link");
}

TEST(ArjjSafety, DirectoryEntryThenFileUnderIt) {
    ab::Entry dir;
    dir.name = "d/sub";
    dir.fileType = 3;
    dir.accessMode = 0x10;
    Scene s({dir, ab::file("d/sub/f", "in the directory")});
    const RunResult r = s.arjj({"x", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/d/sub/f"), "in the directory");
}

TEST(ArjjSafety, NamesDifferingOnlyInCaseAreTwoFiles) {
    Scene s({ab::file("Name.txt", "upper"), ab::file("name.TXT", "lower")});
    const RunResult r = s.arjj({"x", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/Name.txt"), "upper");
    EXPECT_EQ(readFile(s.dir / "dest/name.TXT"), "lower");
}

TEST(ArjjSafety, LongNames) {
    std::string deep;
    while (deep.size() < 1900) deep += std::string(99, 'd') + "/";
    deep += "file";
    Scene s({ab::file(deep, "deep"), ab::file(std::string(2000, 'n'), "too long for a component")});
    const RunResult r = s.arjj({"x", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 5) << r.out;   // the 2000-byte component cannot be created
    EXPECT_EQ(readFile(s.dir / "dest/" + deep), "deep");
}

TEST(ArjjSafety, ExistingFilesNeedYes) {
    Scene s({ab::file("f", "new")});
    writeFile(s.dir / "dest/f", "old");
    RunResult r = s.arjj({"x", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("exists"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/f"), "old");
    r = s.arjj({"e", "-y", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/f"), "new");
}

TEST(ArjjSafety, BadEntryNeverReplacesAGoodFile) {
    ab::Entry bad = ab::file("f", "corrupted");
    bad.crc = ab::crc32("the original");
    Scene s({bad, ab::file("g", "fine")});
    writeFile(s.dir / "dest/f", "good");
    const RunResult r = s.arjj({"x", "-y", "a.arj", "dest/"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("CRC error"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(s.dir / "dest/f"), "good");
    EXPECT_EQ(readFile(s.dir / "dest/g"), "fine");
    EXPECT_EQ(s.tree(), (std::vector<std::string>{"a.arj", "dest/", "dest/f", "dest/g"}));   // no temporary left
}

TEST(ArjjSafety, ModesAreSane) {
    struct Case {
        int host;
        unsigned accessMode;
        mode_t expected;   // with umask 022
    };
    const Case cases[] = {
        {0, 0x20, 0644},        // DOS archive bit
        {0, 0x21, 0444},        // DOS read-only
        {2, 0100644, 0644},
        {2, 0104755, 0755},     // set-uid dropped
        {2, 0102775, 0755},     // set-gid dropped, umask applied
        {2, 0100000, 0400},     // no write bit is read-only, still owner-readable
        {2, 0100444, 0444},     // read-only stays read-only
        {2, 0120777, 0755},     // a "link" from the archive is a plain file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accessMode);
        ab::Entry e = ab::file("f", "x");
        e.host = c.host;
        e.accessMode = c.accessMode;
        e.fileTime = c.host == 2 ? 1700000000 : e.fileTime;
        Scene s({e});
        RunOptions options;
        options.cwd = s.dir.path();
        const RunResult r = run({"/bin/sh", "-c", "umask 022 && exec \"$0\" x a.arj dest/", arjjPath()}, options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        struct stat st;
        ASSERT_EQ(lstat((s.dir / "dest/f").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        if (c.host == 2) {
            EXPECT_EQ(st.st_mtime, 1700000000);
        }
    }
}

}  // namespace
