// tests/arjj_wild_archive_test.cpp - arjj on what real ARJ programs write beyond plain archives:
// chapter archives, volume sets named by counting, headers up to the format's limit, and every
// archive of ../shared/realworld against arj itself (arj t and arjj t agree, arjj x gives the
// files arj x gives).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

RunResult runIn(const std::string& cwd, std::vector<std::string> argv) {
    RunOptions options;
    options.cwd = cwd;
    options.unsetEnv = {"PLOV_SW", "PLOV0_SW", "ARJ_SW"};
    options.timeoutSeconds = 60;   // arj may spin on names it cannot handle
    return run(argv, options);
}

const std::string REAL_WORLD = PLOV_SOURCE_DIR "/../shared/realworld";

bool haveRealWorld() { return fileExists(REAL_WORLD + "/README.md"); }

void copyIn(const TempDir& dir, const std::string& name) { writeFile(dir / name, readFile(REAL_WORLD + "/" + name)); }

// Every file below a and b, byte for byte (directories as names).
void expectSameFiles(const std::string& a, const std::string& b) {
    const std::vector<std::string> files = listTree(a);
    ASSERT_EQ(files, listTree(b));
    for (const std::string& f : files) {
        if (f.back() == '/') continue;
        EXPECT_TRUE(readFile(a + "/" + f) == readFile(b + "/" + f)) << f;
    }
}

// A chapter archive as arj's chapter commands build it: chapter 1 holds a, b and c; chapter 2
// changes b, drops c and adds d; chapter 3 changes a.
struct Chapters {
    TempDir dir;
    Chapters() {
        writeFile(dir / "in/src/a.txt", "one\n");
        writeFile(dir / "in/src/b.txt", "two\n");
        writeFile(dir / "in/src/c.txt", "three\n");
        arj({"a", "ch.arj", "src/a.txt", "src/b.txt", "src/c.txt"});
        arj({"cc", "ch.arj"});
        writeFile(dir / "in/src/b.txt", "changed\n");
        unlink((dir / "in/src/c.txt").c_str());
        writeFile(dir / "in/src/d.txt", "four\n");
        arj({"ac", "ch.arj", "src/a.txt", "src/b.txt", "src/d.txt"});
        writeFile(dir / "in/src/a.txt", "changed again\n");
        arj({"ac", "ch.arj", "src/a.txt", "src/b.txt", "src/d.txt"});
    }
    void arj(std::vector<std::string> args) {
        args.insert(args.begin(), "arj");
        args.push_back("-y");
        args[2] = dir / args[2];
        const RunResult r = runIn(dir / "in", args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
};

// l and v show every entry with its chapters and the labels; t tests all; x and e give what
// arj x gives by default, the entries of the last chapter; --json carries the ranges.
TEST(ArjjWild, ChapterArchives) {
    Chapters c;
    RunResult r = runIn(c.dir.path(), {arjjPath(), "l", "ch.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Chapter archive, last chapter 3"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(" 4 +4 100\\.0% .* -rw-r--r-- {9}1-2 src/a\\.txt\n")))
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(" chapter {14}3 <<<003>>>\n"))) << r.out;
    EXPECT_NE(r.out.find(" 9 entries\n"), std::string::npos) << r.out;

    r = runIn(c.dir.path(), {arjjPath(), "v", "ch.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("-rw-r--r--         2-3 src/d.txt\n"), std::string::npos) << r.out;

    r = runIn(c.dir.path(), {arjjPath(), "t", "ch.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("9 entries, all OK"), std::string::npos) << r.out;

    makeDirectories(c.dir / "byarj");
    ASSERT_EQ(runIn(c.dir / "byarj", {"arj", "x", "-y", c.dir / "ch.arj"}).exitCode, 0);
    r = runIn(c.dir.path(), {arjjPath(), "x", "ch.arj", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("5 entries of earlier chapters left out"), std::string::npos) << r.out;
    EXPECT_EQ(listTree(c.dir / "out"), (std::vector<std::string>{"src/", "src/a.txt", "src/b.txt", "src/d.txt"}));
    expectSameFiles(c.dir / "byarj", c.dir / "out");
    EXPECT_EQ(readFile(c.dir / "out/src/a.txt"), "changed again\n");

    r = runIn(c.dir.path(), {arjjPath(), "e", "ch.arj", "flat/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(listTree(c.dir / "flat"), (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
    EXPECT_EQ(readFile(c.dir / "flat/b.txt"), "changed\n");

    r = runIn(c.dir.path(), {arjjPath(), "l", "--json", "ch.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"last_chapter\":3,"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex(R"("path":"src/c\.txt",.*"first_chapter":1,"last_chapter":1\})")))
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"("path":"<<<002>>>",.*"file_type":5,"type":"chapter",)")))
        << r.out;
}

TEST(ArjjWild, RealChapterArchive) {
    if (!haveRealWorld()) GTEST_SKIP() << "no " << REAL_WORLD;
    TempDir dir;
    copyIn(dir, "example4_chapters.arj");
    RunResult r = runIn(dir.path(), {arjjPath(), "t", "example4_chapters.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("unknown file type"), std::string::npos) << r.out;
    r = runIn(dir.path(), {arjjPath(), "x", "example4_chapters.arj", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(listTree(dir / "out"), (std::vector<std::string>{"usr/", "usr/bin/", "usr/bin/groups"}));
}

// Sets made with arj's alternate volume naming, and the two real ones: read across every
// volume; a volume missing from the count is named.
TEST(ArjjWild, VolumesNamedByCounting) {
    TempDir dir;
    writeFile(dir / "in/noise.bin", randomBytes(200000, 5));
    writeFile(dir / "in/text.txt", sampleText(300000, 6));
    for (const char* first : {"arch5.arj", "set286.arj"}) {
        SCOPED_TRACE(first);
        const std::string made = dir / first;
        ASSERT_EQ(runIn(dir / "in", {"arj", "a", "-y", "-v50K", "-ve", made, "noise.bin", "text.txt"}).exitCode, 0);
        RunResult r = runIn(dir.path(), {arjjPath(), "x", first, std::string("out_") + first + "/"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        expectSameFiles(dir / "in", dir / (std::string("out_") + first));
    }
    ASSERT_TRUE(fileExists(dir / "ar003.arj"));
    ASSERT_TRUE(fileExists(dir / "set289.arj"));
    unlink((dir / "set288.arj").c_str());
    const RunResult r = runIn(dir.path(), {arjjPath(), "t", "set286.arj"});
    EXPECT_EQ(r.exitCode, 6) << r.out;
    EXPECT_NE(r.out.find("Can't open set288.arj, the volume that follows set287.arj"), std::string::npos) << r.out;

    if (!haveRealWorld()) GTEST_SKIP() << "no " << REAL_WORLD;
    for (const char* name : {"ARJMV286.ARJ", "ARJMV287.ARJ", "ARJMV288.ARJ", "ARJMVOLN.ARJ", "ARJMV001.ARJ",
                             "ARJMV002.ARJ"})
        copyIn(dir, name);
    for (const char* first : {"ARJMV286.ARJ", "ARJMVOLN.ARJ"}) {
        SCOPED_TRACE(first);
        const RunResult t = runIn(dir.path(), {arjjPath(), "t", first});
        EXPECT_EQ(t.exitCode, 0) << t.out;
        EXPECT_NE(t.out.find("3 entries, all OK"), std::string::npos) << t.out;
    }
}

// The volume behind a volume is a FIFO with no writer: refused at once by name, never waited on.
TEST(ArjjWild, VolumeThatIsNoRegularFileIsRefusedAtOnce) {
    TempDir dir;
    writeFile(dir / "in/noise.bin", randomBytes(120000, 7));
    ASSERT_EQ(runIn(dir / "in", {"arj", "a", "-y", "-v50K", dir / "vol.arj", "noise.bin"}).exitCode, 0);
    ASSERT_EQ(unlink((dir / "vol.a01").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "vol.a01").c_str(), 0600), 0);
    for (const char* command : {"l", "t", "x"}) {
        SCOPED_TRACE(command);
        RunOptions options;
        options.cwd = dir.path();
        options.timeoutSeconds = 10;
        const RunResult r = run({arjjPath(), command, "vol.arj", "out/"}, options);
        EXPECT_EQ(r.signal, 0) << "killed: it waited on the FIFO";
        EXPECT_EQ(r.exitCode, 6) << r.out;
        EXPECT_NE(r.out.find("Can't open vol.a01, the volume that follows vol.arj: it is not a regular file"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_FALSE(fileExists(dir / "out/noise.bin"));
}

// A local header of about 2,600 bytes, the format's limit: listed, tested.
TEST(ArjjWild, HeaderUpToTheFormatsLimit) {
    if (!haveRealWorld()) GTEST_SKIP() << "no " << REAL_WORLD;
    TempDir dir;
    copyIn(dir, "long-name.arj");
    RunResult r = runIn(dir.path(), {arjjPath(), "t", "long-name.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("1 entry, all OK"), std::string::npos) << r.out;
    r = runIn(dir.path(), {arjjPath(), "l", "long-name.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(" " + std::string(200, 'a')), std::string::npos) << r.out;
}

// Later volumes of the sets are walked from their first volume.
bool isLaterVolume(const std::string& name) {
    static const char* const later[] = {"ARJMV241.A01", "ARJMV241.A02", "ARJMV287.ARJ", "ARJMV288.ARJ",
                                        "ARJMV001.ARJ", "ARJMV002.ARJ"};
    return std::find(std::begin(later), std::end(later), name) != std::end(later);
}

// Every archive from the wild: arjj t agrees with arj t, and arjj x gives what arj x gives; a
// volume set read from its first volume. A later volume tested alone passes both.
TEST(ArjjWild, EveryRealWorldArchiveAsArjReadsIt) {
    if (!haveRealWorld()) GTEST_SKIP() << "no " << REAL_WORLD;
    TempDir dir;
    std::vector<std::string> archives;
    DIR* d = opendir(REAL_WORLD.c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name == "README.md") continue;
        copyIn(dir, name);
        if (!isLaterVolume(name)) archives.push_back(name);
    }
    closedir(d);
    for (const char* later : {"ARJMV241.A01", "ARJMV002.ARJ"}) {
        SCOPED_TRACE(later);
        const RunResult alone = runIn(dir.path(), {arjjPath(), "t", later});
        EXPECT_EQ(alone.exitCode, 0) << alone.out;
        EXPECT_EQ(runIn(dir.path(), {"arj", "t", "-y", later}).exitCode, 0);
    }
    std::sort(archives.begin(), archives.end());
    ASSERT_GE(archives.size(), 8u);
    for (const std::string& name : archives) {
        SCOPED_TRACE(name);
        // arj reads a set across its volumes with -v (without it: the first volume alone).
        const RunResult listing = runIn(dir.path(), {arjjPath(), "l", "--json", name});
        const bool set = listing.out.find("\"volume_follows\":true") != std::string::npos;
        // (A switch given twice is off again for arj: -y stands once.)
        const std::string volumes = set ? "-v" : "-i";
        const RunResult arjTest = runIn(dir.path(), {"arj", "t", "-y", volumes, name});
        const RunResult arjjTest = runIn(dir.path(), {arjjPath(), "t", name});
        EXPECT_EQ(arjjTest.exitCode, arjTest.exitCode) << arjjTest.out << arjTest.out;
        const std::string byArj = dir / ("arj_" + name), byArjj = dir / ("arjj_" + name);
        makeDirectories(byArj);
        runIn(byArj, {"arj", "x", "-y", volumes, dir / name});
        runIn(dir.path(), {arjjPath(), "x", name, byArjj + "/"});
        makeDirectories(byArjj);
        expectSameFiles(byArj, byArjj);
    }
}

}  // namespace
