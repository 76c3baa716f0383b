// tests/file_selection_test.cpp - what plov a and plov m select on real trees, read back from
// the archives it writes with 7z as a black box: recursion, exclusions, list files, the base
// directory, the archive itself, symbolic links, and files too large for the format.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

using Names = std::vector<std::string>;

// The stored names of the archive's entries, sorted, as 7z lists them.
Names storedNames(const std::string& archive) {
    // 7z prints properties as "Path = NAME" lines, first for the archive itself and then, after a
    // line of dashes, for each entry. Searching from that line keeps the archive's own path out of
    // the result. If the line is missing, the search starts at the end of the output and the list
    // is empty.
    const RunResult r = run({"7z", "l", "-slt", archive});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    Names names;
    const size_t entries = r.out.find("\n----------\n");
    size_t at = entries == std::string::npos ? r.out.size() : entries;
    // The search begins at the newline before the dashes, so the newline that ends them can open
    // the first match. The 8 skipped characters are that newline and "Path = ", which leaves a.c
    // from "\nPath = a.c\n".
    while ((at = r.out.find("\nPath = ", at)) != std::string::npos) {
        at += 8;
        names.push_back(r.out.substr(at, r.out.find('\n', at) - at));
    }
    // Sorting removes archive order from the comparison, so expected lists must be in byte order:
    // .env, README, a.txt. Duplicates stay, and a file archived twice therefore fails.
    std::sort(names.begin(), names.end());
    return names;
}

// The cleared environment keeps settings of the calling shell from influencing what is selected.
RunResult plov(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), plovPath());
    RunOptions options;
    options.cwd = dir.path();
    options.clearEnv = true;
    return run(args, options);
}

// Each name in files is created before the run, and stored must be the complete sorted result, so
// anything wrongly taken fails as surely as anything missed.
struct SelectionCase {
    const char* what;
    Names files;
    std::vector<std::string> args;  // after "a arch.arj"
    Names stored;
};

TEST(FileSelection, WhatTheArchiveHolds) {
    const SelectionCase cases[] = {
        {"recursion enters dot directories as any other",
         {"a.c", "sub/b.c", "sub/deep/c.c", "sub/x.h", ".git/d.c", "sub/.cache/e.c"},
         {"-r", "*.c"},
         {".git/d.c", "a.c", "sub/.cache/e.c", "sub/b.c", "sub/deep/c.c"}},
        {"dotfiles by -r, by -a and by name",
         {".gitignore", ".ci/run", "a.txt"},
         {"-r", "*.*"},
         {".ci/run", ".gitignore", "a.txt"}},
        {"dotfiles with -a",
         {".gitignore", "a.txt"},
         {"-a", "*.*"},
         {".gitignore", "a.txt"}},
        {"a dotfile named on the command line",
         {".profile", "a.txt"},
         {".profile"},
         {".profile"}},
        {"a star takes names with and without dots",
         {"README", "a.txt", ".env", "proj/x.c", "proj/Makefile"},
         {"*", "proj/*"},
         {".env", "README", "a.txt", "proj/Makefile", "proj/x.c"}},
        {"a star inside a name still filters by name and extension",
         {"ab.c", "ab.tar.c", "abx"},
         {"a*b.c"},
         {"ab.c"}},
        {"a spec with a directory and recursion",
         {"a.c", "sub/b.c", "sub/deep/c.c"},
         {"-r", "sub/*.c"},
         {"sub/b.c", "sub/deep/c.c"}},
        {"exclusions by pattern and by tree",
         {"a.c", "b.txt", "temp/c.c", "sub/d.c", "sub/e.txt"},
         {"-r", "-x*.txt", "-xtemp/", "*.*"},
         {"a.c", "sub/d.c"}},
        {"exclusions of dot names and of trees wherever they stand",
         {".bashrc", "a.o", "keep.c", "src/.git/config", "src/.git/sub/x", "Documents/reports/r.txt",
          "src/b.o", "src/.bashrc", "src/.bashrc.bak", ".profile"},
         {"-r", "-x.git/", "-x*.o", "-x.bashrc", "-xreports\\", "-x*profile", "*.*"},
         {"keep.c", "src/.bashrc.bak"}},
        {"a list file of exclusions means what the switches mean",
         {".bashrc", "a.o", "keep.c", "src/.git/config", "Documents/reports/r.txt"},
         {"-r", "-x!x.lst", "*.*"},
         {"keep.c", "x.lst"}},
        {"a list file with a name holding a space",
         {"a.c", "b c.txt", "unlisted.c"},
         {"!list.lst"},
         {"a.c", "b c.txt"}},
        {"a base directory is stored with the name",
         {"src/a.c", "src/sub/b.c", "c.c"},
         {"-r", "src/", "*.c"},
         {"src/a.c", "src/sub/b.c"}},
        {"-e1 stores the name without the base directory",
         {"src/a.c", "src/sub/b.c"},
         {"-r", "-e1", "src/", "*.c"},
         {"a.c", "sub/b.c"}},
        {"temporary archives are never selected",
         {"a.c", "ARJTEMP.$00", "arjtemp.$07"},
         {"*.*"},
         {"a.c"}},
        {"brackets and a star inside a name",
         {"a1.c", "b2.c", "c3.c", "ab_x.txt", "ax.txt"},
         {"[ab]*.c", "a*x.txt"},
         {"a1.c", "ab_x.txt", "ax.txt", "b2.c"}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& f : c.files) writeFile(dir / f, "data of " + f);
        if (c.args.back() == "!list.lst") writeFile(dir / "list.lst", "a.c\r\n\r\nb c.txt\r\n");
        if (c.args[1] == "-x!x.lst") writeFile(dir / "x.lst", ".git/\n*.o\n.bashrc\nreports/\n");
        std::vector<std::string> args = {"a", "arch.arj"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = plov(dir, args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(storedNames(dir / "arch.arj"), c.stored);
    }
}

// A mistyped name must not end in exit 0 with nothing archived (plov a backup.arj file &&
// rm file): it is named, the run goes on with the rest and ends with exit 1. A wildcard
// that matches nothing and the placeholder "..." stay silent.
TEST(FileSelection, MistypedNamesEndInExitOne) {
    // message is left empty where the exit code is 0; those cases check that no "Can't find" line
    // appears at all.
    struct Case { std::vector<std::string> specs; int exitCode; std::string message; Names stored; };
    const Case cases[] = {
        {{"typo.txt"}, 1, "Can't find typo.txt", {}},
        {{"typo.txt", "a.c"}, 1, "Can't find typo.txt", {"a.c"}},
        {{"docs/"}, 1, "Can't find docs/", {}},              // as the base directory
        {{"a.c", "docs/"}, 1, "Can't find docs/", {"a.c"}},  // as a tree
        {{"nodir/*.c"}, 1, "Can't find nodir/*.c", {}},
        {{"*.log"}, 0, "", {}},
        {{"..."}, 0, "", {}},
        {{"src/"}, 0, "", {"src/b.c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specs.front());
        TempDir dir;
        // Both files exist in every case, so {"typo.txt", "a.c"} shows that the good name is still
        // archived after the bad one.
        writeFile(dir / "a.c", "a");
        writeFile(dir / "src/b.c", "b");
        std::vector<std::string> args = {"a", "arch.arj"};
        args.insert(args.end(), c.specs.begin(), c.specs.end());
        const RunResult r = plov(dir, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        if (c.exitCode != 0) {
            // The newlines on both sides require the message to be a whole line, naming the
            // argument exactly as it was typed. The count of 1 shows that each mistake is reported
            // once.
            EXPECT_NE(r.out.find("\n" + c.message + "\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("Can't find"), std::string::npos) << r.out;
        }
        // When nothing is expected there may be no archive, and listing a missing file would
        // itself fail. If one exists it must have no entries. When names are expected the listing
        // always runs, so a missing archive is caught.
        if (!c.stored.empty() || fileExists(dir / "arch.arj")) {
            EXPECT_EQ(storedNames(dir / "arch.arj"), c.stored);
        }
    }
}

// A name typed with ".." inside is stored with it resolved, so that every extractor gives the
// file back (one that keeps a ".." is refused by every careful extractor); the file read is
// the one named.
TEST(FileSelection, AnInnerParentIsResolvedInTheStoredName) {
    TempDir dir;
    writeFile(dir / "src/f.txt", "f");
    writeFile(dir / "src/sub/g.txt", "g");
    writeFile(dir / "h.txt", "h");
    // One that climbs above the start is dropped, as a leading ".." is: ../leaf/h.txt is
    // stored as leaf/h.txt.
    const std::string leaf = dir.path().substr(dir.path().rfind('/') + 1);
    const RunResult r = plov(dir, {"a", "arch.arj", "src/sub/../../src/f.txt", "src/sub/./../sub/g.txt",
                                   "src/../../" + leaf + "/h.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(storedNames(dir / "arch.arj"), (Names{leaf + "/h.txt", "src/f.txt", "src/sub/g.txt"}));
    const RunResult x = run({arjjPath(), "x", dir / "arch.arj", dir / "out/"});
    EXPECT_EQ(x.exitCode, 0) << x.out;
    EXPECT_EQ(readFile(dir / "out/src/f.txt"), "f");
    EXPECT_EQ(readFile(dir / "out/src/sub/g.txt"), "g");
    EXPECT_EQ(readFile(dir / "out/" + leaf + "/h.txt"), "h");
}

TEST(FileSelection, TheArchiveNamedAsAnArgumentIsAnError) {
    TempDir dir;
    writeFile(dir / "a.c", "a");
    // arch.arj does not exist before this run, so the clash lies in the names alone. It ends in
    // exit 7, not the 1 of a mistyped name, and a.c is archived all the same.
    const RunResult r = plov(dir, {"a", "arch.arj", "arch.arj", "a.c"});
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_NE(r.out.find("Can't add archive arch.arj to itself"), std::string::npos) << r.out;
    EXPECT_EQ(storedNames(dir / "arch.arj"), (Names{"a.c"}));
}

TEST(FileSelection, AMoveNeverTakesTheArchiveUnderAnotherSpelling) {
    TempDir dir;
    writeFile(dir / "a.c", "first");
    // This must succeed before going on, since the move below needs an existing archive to find.
    ASSERT_EQ(plov(dir, {"a", "arch.arj", "a.c"}).exitCode, 0);
    writeFile(dir / "b.c", "second");
    // "./*.*" finds the archive as ./arch.arj: adding it to itself and then deleting it with
    // the moved files would lose the archive.
    const RunResult r = plov(dir, {"m", "arch.arj", "./*.*"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Both source files are gone and the archive is left. Here it is passed over with exit 0,
    // because a wildcard found it and nobody named it.
    EXPECT_EQ(listTree(dir.path()), (Names{"arch.arj"}));
    // The name ./a.c does not match the stored a.c, so the move adds a second entry and leaves the
    // first in place.
    EXPECT_EQ(storedNames(dir / "arch.arj"), (Names{"./a.c", "./b.c", "a.c"}));
}

// What the search meets and does not archive is named in a note, the exit code unchanged: a
// dangling link, a FIFO, a socket, a link to a device, a link loop, and under -r a link to a
// directory, which is not followed (the same with -a1, where directories are entries).
TEST(FileSelection, SymbolicLinksAndSpecialFiles) {
    for (const char* attributes : {"-a", "-a1"}) {
        SCOPED_TRACE(attributes);
        TempDir dir;
        writeFile(dir / "real.c", "real");
        writeFile(dir / "dir/inner.c", "inner");
        ASSERT_EQ(symlink("real.c", (dir / "link.c").c_str()), 0);
        ASSERT_EQ(symlink("gone.c", (dir / "dangling.c").c_str()), 0);
        ASSERT_EQ(symlink("dir", (dir / "linkdir").c_str()), 0);
        ASSERT_EQ(symlink("/dev/null", (dir / "device.c").c_str()), 0);
        ASSERT_EQ(symlink("loop2.c", (dir / "loop1.c").c_str()), 0);
        ASSERT_EQ(symlink("loop1.c", (dir / "loop2.c").c_str()), 0);
        ASSERT_EQ(mkfifo((dir / "fifo.c").c_str(), 0600), 0);
        const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = dir / "socket.c";
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const RunResult r = plov(dir, {"a", "arch.arj", "-r", attributes, "*.c"});
        close(sock);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        for (const char* note : {"dangling.c: dangling symbolic link, not archived", "fifo.c: not a regular file, not archived",
                                 "socket.c: not a regular file, not archived", "device.c: not a regular file, not archived",
                                 "loop1.c: symbolic link loop, not archived", "loop2.c: symbolic link loop, not archived",
                                 "linkdir: symbolic link to a directory, not followed"})
            EXPECT_NE(r.out.find(note), std::string::npos) << note << "\n" << r.out;
        EXPECT_EQ(storedNames(dir / "arch.arj"), (Names{"dir/inner.c", "link.c", "real.c"}));
        TempDir out;
        ASSERT_EQ(run({"7z", "x", "-o" + out.path(), dir / "arch.arj"}).exitCode, 0);
        EXPECT_EQ(readFile(out / "link.c"), "real");  // the file the link points to

        // Named as they stand, each is said too; nothing is archived, nothing is an error.
        const RunResult named = plov(dir, {"a", "named.arj", "fifo.c", "dangling.c", "loop1.c", "/dev/null"});
        EXPECT_EQ(named.exitCode, 0) << named.out;
        for (const char* note : {"fifo.c: not a regular file", "dangling.c: dangling symbolic link",
                                 "loop1.c: symbolic link loop", "/dev/null: not a regular file"})
            EXPECT_NE(named.out.find(note), std::string::npos) << note << "\n" << named.out;
        EXPECT_FALSE(fileExists(dir / "named.arj"));
    }
}

// "." and ".." are directories as "./" and "../" are, first (the base directory) or later.
TEST(FileSelection, DotAndDotDotNameTheirDirectories) {
    TempDir dir, archives;
    writeFile(dir / "a.c", "a");
    writeFile(dir / "sub/b.c", "b");
    ASSERT_EQ(plov(dir, {"a", "-r", archives / "dot.arj", "."}).exitCode, 0);
    ASSERT_EQ(plov(dir, {"a", "-r", archives / "slash.arj", "./"}).exitCode, 0);
    EXPECT_EQ(storedNames(archives / "dot.arj"), (Names{"./a.c", "./sub/b.c"}));
    EXPECT_EQ(storedNames(archives / "slash.arj"), storedNames(archives / "dot.arj"));
    RunOptions inSub;
    inSub.cwd = dir / "sub";
    inSub.clearEnv = true;
    ASSERT_EQ(run({plovPath(), "a", "-r", archives / "up.arj", ".."}, inSub).exitCode, 0);
    EXPECT_EQ(storedNames(archives / "up.arj"), (Names{"a.c", "sub/b.c"}));
    const RunResult later = run({plovPath(), "a", "-r", archives / "later.arj", "b.c", "."}, inSub);
    EXPECT_EQ(later.exitCode, 0) << later.out;
    EXPECT_EQ(storedNames(archives / "later.arj"), (Names{"./b.c", "b.c"}));
}

// The archive is known by which file it is, whatever name reaches it: named, it is the error
// of adding the archive to itself; found by a wildcard, it is left out without a word.
TEST(FileSelection, TheArchiveIsKnownUnderEveryName) {
    TempDir dir;
    writeFile(dir / "a.c", "a");
    ASSERT_EQ(plov(dir, {"a", "arch.arj", "a.c"}).exitCode, 0);
    ASSERT_EQ(symlink("arch.arj", (dir / "soft.arj").c_str()), 0);
    ASSERT_EQ(link((dir / "arch.arj").c_str(), (dir / "hard.arj").c_str()), 0);
    writeFile(dir / "b.c", "b");
    const std::string leaf = dir.path().substr(dir.path().rfind('/') + 1);
    for (const std::string& name : {std::string("./arch.arj"), dir / "arch.arj", "../" + leaf + "/arch.arj",
                                    std::string("soft.arj"), std::string("hard.arj")}) {
        SCOPED_TRACE(name);
        const RunResult r = plov(dir, {"a", "arch.arj", name, "b.c"});
        EXPECT_EQ(r.exitCode, 7) << r.out;
        EXPECT_NE(r.out.find("Can't add archive arch.arj to itself"), std::string::npos) << r.out;
        EXPECT_EQ(storedNames(dir / "arch.arj"), (Names{"a.c", "b.c"}));
        ASSERT_EQ(unlink((dir / "hard.arj").c_str()), 0);   // the new archive is another file
        ASSERT_EQ(link((dir / "arch.arj").c_str(), (dir / "hard.arj").c_str()), 0);
    }
    const RunResult r = plov(dir, {"a", "arch.arj", "*.arj", "*.c"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(storedNames(dir / "arch.arj"), (Names{"a.c", "b.c"}));
}

TEST(FileSelection, AFileOf4GiBIsReportedAndTheRestArchived) {
    TempDir dir;
    writeFile(dir / "small.c", "small");
    writeFile(dir / "big.c", "");
    // The size is 4294967296, one more than 32 bits can hold. Extending with truncate leaves a
    // hole, so no 4 GiB are written. The cast comes before the shift because shifting a 32-bit int
    // by 32 is undefined.
    if (truncate((dir / "big.c").c_str(), int64_t(1) << 32) != 0) GTEST_SKIP() << "no sparse files";
    const RunResult r = plov(dir, {"a", "arch.arj", "*.c"});
    // Exit 1 reports the file left out, yet small.c must still be in the archive.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("big.c"), std::string::npos) << r.out;
    EXPECT_EQ(storedNames(dir / "arch.arj"), (Names{"small.c"}));
}

}  // namespace
