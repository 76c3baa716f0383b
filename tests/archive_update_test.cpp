// tests/archive_update_test.cpp - archives written by arj (methods 0 to 4, an archive comment,
// a -r tree, garbled entries, DOS times with -2d and Unix times without) updated by plov a, f
// and u: exactly the right entries are replaced or added, every other entry is copied byte for
// byte, and arj still tests and extracts the result. Entry comments survive a replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::makeDirectories;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr int64_t T0 = 1700000000;   // an even second: DOS times keep it exactly

struct ArjVariant {
    const char* method;     // arj -m switch
    bool dosTimes;          // -2d: host 0 and DOS times; otherwise host 2 and Unix times
    bool comment;           // -z: an archive comment
    const char* password;   // -g, empty for none
};

constexpr ArjVariant VARIANTS[] = {
    {"-m0", false, false, ""}, {"-m0", true, false, ""},       {"-m1", false, true, ""},
    {"-m2", true, false, ""},  {"-m3", false, false, "pw"},    {"-m4", true, true, ""},
    {"-m4", false, false, ""}, {"-m1", true, false, "secret"},
};

struct UpdateCase {
    std::vector<std::string> command;   // command word and switches
    std::set<std::string> replaced;     // old entries written anew from disk
    bool addsNew;                       // e.txt, not in the archive, is added
};

// a.txt is newer on disk than in the archive, b.bin older, sub/c.txt and d.txt as archived.
const std::vector<UpdateCase>& updateCases() {
    static const std::vector<UpdateCase> cases = {
        {{"f"}, {"a.txt"}, false},
        {{"u"}, {"a.txt"}, true},
        {{"a"}, {"a.txt", "b.bin", "sub/c.txt", "d.txt"}, true},
        {{"f", "-c"}, {"a.txt", "b.bin", "sub/c.txt", "d.txt"}, false},
        {{"u", "-c"}, {"a.txt", "b.bin", "sub/c.txt", "d.txt"}, true},
    };
    return cases;
}

const std::vector<std::string> OLD_FILES = {"a.txt", "b.bin", "sub/c.txt", "d.txt"};

std::string variantName(const ArjVariant& v) {
    return std::string(v.method) + (v.dosTimes ? " -2d" : " unix") + (v.comment ? " -z" : "") +
           (*v.password ? " -g" : "");
}

std::vector<std::string> arjSwitches(const ArjVariant& v, const std::string& commentFile) {
    std::vector<std::string> sw{v.method, "-r", "-y"};
    if (v.dosTimes) sw.push_back("-2d");
    if (v.comment) sw.push_back("-z" + commentFile);
    if (*v.password) sw.push_back(std::string("-g") + v.password);
    return sw;
}

// The archive arj made of `before`, and the tree `after` that plov is run in.
struct Fixture {
    TempDir dir;
    std::string before = dir / "before";
    std::string after = dir / "after";
    std::string oldArchive = dir / "old.arj";

    explicit Fixture(const ArjVariant& v) {
        writeFile(before + "/a.txt", sampleText(20000, 1));
        writeFile(before + "/b.bin", randomBytes(5000, 2));
        writeFile(before + "/sub/c.txt", sampleText(3000, 3));
        writeFile(before + "/d.txt", sampleText(100, 4));
        for (const std::string& f : OLD_FILES) setModified(before + "/" + f, T0);
        writeFile(dir / "comment.txt", "made by arj\n");
        std::vector<std::string> argv{"arj", "a", oldArchive};
        for (const std::string& s : arjSwitches(v, dir / "comment.txt")) argv.push_back(s);
        const RunResult r = runIn(before, argv);
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        if (v.comment) {   // entry comments too: one on an entry that f replaces, one it keeps
            writeFile(dir / "entry.txt", "entry note\n");
            const RunResult c =
                runIn(before, {"arj", "c", oldArchive, "a.txt", "d.txt", "-jz" + dir / "entry.txt",
                               "-y"});
            EXPECT_EQ(c.exitCode, 0) << describe(c);
        }

        writeFile(after + "/a.txt", sampleText(21000, 5));
        setModified(after + "/a.txt", T0 + 100);
        writeFile(after + "/b.bin", randomBytes(4000, 6));
        setModified(after + "/b.bin", T0 - 100);
        writeFile(after + "/sub/c.txt", readFile(before + "/sub/c.txt"));
        setModified(after + "/sub/c.txt", T0 + 1);   // the same DOS time: two-second steps
        writeFile(after + "/d.txt", readFile(before + "/d.txt"));
        setModified(after + "/d.txt", T0);
        writeFile(after + "/e.txt", sampleText(700, 7));
        setModified(after + "/e.txt", T0 + 50);
    }
};

TEST(ArchiveUpdate, ArjArchivesTakeExactlyTheNewerFiles) {
    if (!havePeer("arj")) GTEST_SKIP() << "arj is not installed";
    int run = 0;
    for (const ArjVariant& v : VARIANTS) {
        Fixture fx(v);
        const Layout old = readArchive(fx.oldArchive);
        ASSERT_EQ(old.error, "") << variantName(v);
        ASSERT_EQ(old.entries.size(), OLD_FILES.size()) << variantName(v);
        for (const Block& e : old.entries)
            ASSERT_EQ(e.hostOs, v.dosTimes ? 0u : 2u) << variantName(v) << " " << e.name;
        if (v.comment) {
            ASSERT_EQ(findEntry(old, "a.txt")->comment, "entry note\n");
            ASSERT_EQ(findEntry(old, "d.txt")->comment, "entry note\n");
        }

        for (const UpdateCase& c : updateCases()) {
            // Stored and compressed replacements by turns (compressed within arj's distance).
            const std::string level = run++ % 2 == 0 ? "-mp0" : "-md";
            std::string label = variantName(v) + ", plov";
            for (const std::string& w : c.command) label += " " + w;
            label += " " + level;
            SCOPED_TRACE(label);
            const std::string archive = fx.dir / "work.arj";
            writeFile(archive, readFile(fx.oldArchive));

            std::vector<std::string> args = c.command;
            args.insert(args.end(), {level, "-r"});
            if (*v.password) args.push_back(std::string("-g") + v.password);
            args.push_back(archive);
            const RunResult r = plov(fx.after, args);
            ASSERT_EQ(r.exitCode, 0) << describe(r);
            const size_t written = c.replaced.size() + (c.addsNew ? 1 : 0);
            EXPECT_NE(r.out.find(std::to_string(written) + " file(s)\n"), std::string::npos)
                << r.out;
            EXPECT_TRUE(tempArchivesIn(fx.dir.path()).empty());

            const Layout now = readArchive(archive);
            ASSERT_EQ(now.error, "");
            EXPECT_TRUE(now.endMarker);
            // The old main header stays but for its modification time; its comment stays.
            EXPECT_EQ(now.main.comment, old.main.comment);
            EXPECT_EQ(now.main.hostOs, old.main.hostOs);
            EXPECT_EQ(now.main.firstHeaderSize, old.main.firstHeaderSize);
            if (v.comment) {
                EXPECT_EQ(now.main.comment, "made by arj\n");
            }

            std::vector<std::string> expectedNames;
            for (const Block& e : old.entries) expectedNames.push_back(e.name);
            if (c.addsNew) expectedNames.push_back("e.txt");
            EXPECT_EQ(entryNames(now), expectedNames);

            // What arj should extract: the disk's bytes for what was written anew, the old
            // bytes for what was copied.
            const std::string expected = fx.dir / "expected";
            testing_support::removeTree(expected);
            for (const Block& e : old.entries) {
                const Block* n = findEntry(now, e.name);
                ASSERT_NE(n, nullptr) << e.name;
                if (c.replaced.count(e.name)) {
                    // New data: host 2 with the file's own mode and Unix time.
                    struct stat st;
                    ASSERT_EQ(stat((fx.after + "/" + e.name).c_str(), &st), 0);
                    EXPECT_EQ(n->hostOs, 2u) << e.name;
                    EXPECT_EQ(n->accessMode, 0x1000u | (st.st_mode & 07777)) << e.name;
                    EXPECT_EQ(n->fileTime, uint32_t(st.st_mtime)) << e.name;
                    EXPECT_EQ(n->comment, e.comment) << e.name;   // a replacement keeps it
                    if (level == "-md" && e.name == "a.txt") {
                        EXPECT_NE(n->method, 0u) << "not compressed";
                    }
                    EXPECT_EQ(n->flags & 0x01, *v.password ? 1u : 0u) << e.name;
                    EXPECT_NE(r.out.find((c.command[0] == "a" ? "Replacing " : "Updating  ") +
                                         e.name),
                              std::string::npos)
                        << e.name;
                    writeFile(expected + "/" + e.name, readFile(fx.after + "/" + e.name));
                } else {
                    EXPECT_TRUE(n->raw == e.raw) << e.name << " not copied byte for byte";
                    writeFile(expected + "/" + e.name, readFile(fx.before + "/" + e.name));
                }
            }
            if (c.addsNew) writeFile(expected + "/e.txt", readFile(fx.after + "/e.txt"));

            std::vector<std::string> test{"arj", "t", archive, "-y"};
            if (*v.password) test.push_back(std::string("-g") + v.password);
            const RunResult t = runIn(fx.dir.path(), test);
            EXPECT_EQ(t.exitCode, 0) << describe(t);
            EXPECT_EQ(t.out.find("CRC error"), std::string::npos) << t.out;
            EXPECT_EQ(t.out.find("Skipped"), std::string::npos) << t.out;

            const std::string dest = fx.dir / "x";
            testing_support::removeTree(dest);
            makeDirectories(dest);
            std::vector<std::string> x{"arj", "x", archive, dest + "/", "-y"};
            if (*v.password) x.push_back(std::string("-g") + v.password);
            const RunResult xr = runIn(dest, x);
            EXPECT_EQ(xr.exitCode, 0) << describe(xr);
            expectSameTree(expected, dest);
        }
    }
}

// A Unix time in an old header stands for a moment: in every time zone f replaces exactly the
// file that is newer on disk, although the times on disk are taken as local DOS times.
TEST(ArchiveUpdate, UnixTimesCompareAlikeInEveryTimeZone) {
    if (!havePeer("arj")) GTEST_SKIP() << "arj is not installed";
    const ArjVariant unixTimes{"-m1", false, false, ""};
    Fixture fx(unixTimes);
    for (const char* zone : {"UTC0", "IST-5:30", "EST5EDT", "NZST-12NZDT"}) {
        SCOPED_TRACE(zone);
        const std::string archive = fx.dir / "work.arj";
        writeFile(archive, readFile(fx.oldArchive));
        RunOptions options;
        options.setEnv["TZ"] = zone;
        const RunResult r = plov(fx.after, {"f", "-mp0", "-r", archive}, options);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_NE(r.out.find("Updating  a.txt"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("    1 file(s)\n"), std::string::npos) << r.out;
    }
}

}  // namespace
