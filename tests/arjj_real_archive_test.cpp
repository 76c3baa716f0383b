// tests/arjj_real_archive_test.cpp - arjj on archives written by the real arj: every method,
// garbled, trees with directories, an archive comment, files from 0 bytes to a few MB.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <regex>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Archives a varied tree with the real arj, then has arjj test, extract, print and list it, with
// the input tree or arj's own listing as the reference. makeTree gives the files and directories
// in the tree the time STAMP, and expectSameTree later demands that time of the extracted copies,
// so the two belong together. The method test runs once for each arj method, while the password
// and listing tests use -m1. In each test the archive is written beside the input directory, not
// in it, so it cannot pick itself up.
constexpr time_t STAMP = 1700000000;   // 2023-11-14 22:13:20 UTC, set on every input file

// A tree with an empty directory, an empty file, text, noise and a file of a few MB.
void makeTree(const std::string& root) {
    writeFile(root + "/empty", "");
    writeFile(root + "/small.txt", "hello, archive\n");
    writeFile(root + "/sub/text.txt", sampleText(200000, 1));
    writeFile(root + "/sub/deep/noise.bin", randomBytes(50000, 2));
    // Compressible text around a block of noise, 3,000,000 bytes in all, so one entry has
    // stretches that pack well and one that hardly packs.
    writeFile(root + "/big.dat", sampleText(1500000, 3) + randomBytes(500000, 4) + sampleText(1000000, 3));
    makeDirectories(root + "/emptydir");
    // An unusual mode, so that expectSameTree notices if extraction falls back to default
    // permissions.
    chmod((root + "/small.txt").c_str(), 0640);
    // Has to come last: creating a file changes the time of its directory, and the listing
    // includes directories.
    for (const std::string& f : listTree(root)) {
        const struct utimbuf times = {STAMP, STAMP};
        utime((root + "/" + f).c_str(), &times);
    }
}

RunResult runIn(const std::string& cwd, std::vector<std::string> argv) {
    RunOptions options;
    options.cwd = cwd;
    return run(argv, options);
}

void expectSameTree(const std::string& a, const std::string& b) {
    const std::vector<std::string> files = listTree(a);
    // Equal listings come first, so a missing or extra name is reported as such and the stat calls
    // below find both sides.
    ASSERT_EQ(files, listTree(b));
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        struct stat sa, sb;
        ASSERT_EQ(stat((a + "/" + f).c_str(), &sa), 0);
        ASSERT_EQ(stat((b + "/" + f).c_str(), &sb), 0);
        // Compares the whole mode, file type included, so a directory extracted as a file fails
        // here.
        EXPECT_EQ(sa.st_mode, sb.st_mode);
        // Checked against the constant and not against the input, which would hide a time that was
        // never set.
        EXPECT_EQ(sb.st_mtime, STAMP);
        if (!S_ISDIR(sa.st_mode)) {
            EXPECT_TRUE(readFile(a + "/" + f) == readFile(b + "/" + f));
        }
    }
}

class ArjjOnArj : public testing::TestWithParam<int> {};   // arj's method, 0 to 4

TEST_P(ArjjOnArj, TestsAndExtractsEveryFileByteForByte) {
    TempDir dir;
    makeTree(dir / "in");
    const std::string method = "-m" + std::to_string(GetParam());
    // The -a1 matters for emptydir: with no file in it, it can come back only through an entry of
    // its own.
    ASSERT_EQ(runIn(dir / "in", {"arj", "a", "-r", "-a1", "-y", method, dir / "a.arj"}).exitCode, 0);

    RunResult r = runIn(dir.path(), {arjjPath(), "t", "a.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;

    r = runIn(dir.path(), {arjjPath(), "x", "a.arj", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    expectSameTree(dir / "in", dir / "out");

    r = runIn(dir.path(), {arjjPath(), "e", "a", "flat/", "*.txt"});   // the default extension
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // e drops the stored path, so sub/text.txt lands directly in flat/, and the pattern without a
    // path reaches into subdirectories.
    EXPECT_EQ(listTree(dir / "flat"), (std::vector<std::string>{"small.txt", "text.txt"}));

    r = runIn(dir.path(), {arjjPath(), "p", "a.arj", "sub/text.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An exact match means that p writes nothing but the file's data to standard output; a banner
    // or progress line would fail.
    EXPECT_TRUE(r.out == readFile(dir / "in/sub/text.txt"));
}

// The upper bound is excluded, so this gives -m0 to -m4.
INSTANTIATE_TEST_SUITE_P(Methods, ArjjOnArj, testing::Range(0, 5));

TEST(ArjjOnArj, GarbledNeedsThePassword) {
    TempDir dir;
    writeFile(dir / "in/secret.txt", sampleText(30000, 5));
    writeFile(dir / "in/empty", "");
    // The password holds a space and travels as one argument, since no shell splits it.
    ASSERT_EQ(runIn(dir / "in", {"arj", "a", "-y", "-m1", "-gpass word", dir / "g.arj"}).exitCode, 0);
    RunResult r = runIn(dir.path(), {arjjPath(), "x", "g.arj", "none/"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("garbled"), std::string::npos) << r.out;
    // Without a password even the entry of zero bytes leaves nothing behind.
    EXPECT_TRUE(listTree(dir / "none").empty());
    r = runIn(dir.path(), {arjjPath(), "t", "-gwrong", "g.arj"});
    // A missing password gives 1 and a wrong one 3: the wrong one is noticed only when the decoded
    // data fails its check.
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("secret.txt                               Bad data (damaged entry, or a wrong password?)"),
              std::string::npos) << r.out;
    r = runIn(dir.path(), {arjjPath(), "x", "-gpass word", "g.arj", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(readFile(dir / "out/secret.txt") == readFile(dir / "in/secret.txt"));
    EXPECT_EQ(readFile(dir / "out/empty"), "");
}

// One line per entry: name, original and compressed size, ratio, date and time, attributes.
TEST(ArjjOnArj, ListShowsSizesRatioDateAndTime) {
    TempDir dir;
    makeTree(dir / "in");
    writeFile(dir / "comment.txt", "Archive comment line\n");
    ASSERT_EQ(runIn(dir / "in", {"arj", "a", "-r", "-y", "-m1", "-z" + dir / "comment.txt", dir / "a.arj"}).exitCode, 0);
    const RunResult r = runIn(dir.path(), {arjjPath(), "l", "a.arj"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Archive comment line\n"), std::string::npos) << r.out;

    // What arj itself says of each entry: name, original and compressed size.
    const RunResult arj = runIn(dir.path(), {"arj", "l", "a.arj"});
    const std::regex arjLine(R"(^(\S+)\s+(\d+)\s+(\d+)\s+(\d\.\d{3}) )");
    char when[20];
    struct tm parts;
    localtime_r(&STAMP, &parts);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &parts);
    unsigned entries = 0;
    std::istringstream lines(arj.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, arjLine)) continue;
        ++entries;
        // arj's listing shows the ratio as a fraction (0.422); arjj as a percentage (42.2%),
        // the form both programs show when they add a file.
        const std::string fraction = m[4].str();
        const unsigned permille = unsigned(fraction[0] - '0') * 1000 + unsigned(std::stoul(fraction.substr(2)));
        char ratio[16];
        snprintf(ratio, sizeof ratio, "%3u.%u%%", permille / 10, permille % 10);
        const std::string expected = std::string(11 - m[2].length(), ' ') + m[2].str() + " " +
                                     std::string(10 - m[3].length(), ' ') + m[3].str() + " " + ratio + " " + when;
        // The full stored path stands last; arj shows the name part.
        const std::regex row("\n" + expected + " [-rwx]{10}    (\\S+/)?" + std::regex_replace(m[1].str(), std::regex("\\."), "\\.") + "\n");
        EXPECT_TRUE(std::regex_search(r.out, row)) << expected << "\n" << r.out;
    }
    EXPECT_EQ(entries, 5u) << arj.out;
    EXPECT_NE(r.out.find("    5 entries"), std::string::npos) << r.out;
}

}  // namespace
