// tests/qa_round_trip_test.cpp - what a user's tree looks like after plov a and an extraction
// into a fresh directory: names with quotes, blanks, UTF-8, leading dashes and wildcard
// characters, paths up to the 255-byte limit, empty directories, and file sizes around the
// block and window boundaries. arjj gives back every byte at the default level; with -md, so
// does arj.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::listTree;
using testing_support::makeDirectories;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

// The longest stored name plov takes: 255 bytes.
std::string longestPath() {
    const std::string dir = std::string(120, 'd') + "/" + std::string(120, 'e') + "/";
    return "deep/" + dir + std::string(255 - 5 - dir.size(), 'f');
}

void buildTree(const std::string& in) {
    // (Names with a leading dot are never selected.)
    const char* const names[] = {
        "a b", "it's", "\"quoted\"", "-dash", "--double", "ünïcödé.txt", "日本語", "st*r", "q?m",
        "x[1].c", "semi;colon", "dollar$HOME", "tab\there", "trailing ", "ARJTEMP.x",
    };
    for (const char* name : names) writeFile(in + "/names/" + name, std::string("file ") + name + "\n");
    writeFile(in + "/-lead dir/'q' x/inner", "under odd directories\n");
    writeFile(in + "/" + longestPath(), "at the limit\n");
    makeDirectories(in + "/empty/nested/deeper");
    const size_t sizes[] = {0, 1, 2, 3, 1023, 1024, 1025, 26624, 26625, 65535, 65536, 65537, 131072, 131073};
    for (const size_t size : sizes) {
        writeFile(in + "/sizes/random" + std::to_string(size), randomBytes(size, unsigned(size)));
        writeFile(in + "/sizes/text" + std::to_string(size), sampleText(size, unsigned(size)));
    }
    // Repeats 30000 and 65000 bytes back: beyond what arj decodes unless -md keeps them out.
    const std::string block = randomBytes(30000, 1);
    writeFile(in + "/far/30000", block + block + block);
    const std::string wide = randomBytes(65000, 2);
    writeFile(in + "/far/65000", wide + wide);
    writeFile(in + "/far/runs", std::string(200000, 'z') + std::string(70000, '\0'));
}

struct Extractor {
    const char* name;
    const char* level;    // plov's switch, or empty
    bool needsArj;
};

TEST(QaRoundTrip, EveryNameAndSizeComesBackByteForByte) {
    for (const Extractor e : {Extractor{"arjj", "", false}, Extractor{"arjj", "-jm", false},
                              Extractor{"arj", "-md", true}}) {
        SCOPED_TRACE(std::string(e.name) + " " + e.level);
        if (e.needsArj && !havePeer("arj")) continue;
        TempDir dir;
        const std::string in = dir / "in";
        buildTree(in);
        std::vector<std::string> args{"a", "-r", "-a1"};
        if (*e.level) args.push_back(e.level);
        args.insert(args.end(), {dir / "out.arj", "--", "*.*"});
        const RunResult made = plov(in, args);
        ASSERT_EQ(made.exitCode, 0) << describe(made);

        const std::string out = dir / "x";
        makeDirectories(out);
        std::vector<std::string> extract{testing_support::arjjPath(), "x", "-y", dir / "out.arj"};
        if (e.needsArj) extract = {"arj", "x", "-y", dir / "out.arj"};
        const RunResult got = runIn(out, extract);
        EXPECT_EQ(got.exitCode, 0) << describe(got);
        if (e.needsArj) {
            for (const char* bad : {"Skipped", "Unknown", "CRC error", "Bad", "ERROR"})
                EXPECT_EQ(got.out.find(bad), std::string::npos) << bad << "\n" << got.out;
        }
        expectSameTree(in, out);
    }
}

// Names given one by one behind --, wildcard characters in them matching themselves too.
TEST(QaRoundTrip, NamesBehindTheEndOfSwitches) {
    TempDir dir;
    writeFile(dir / "-g", "not a password\n");
    writeFile(dir / "-r", "not recursion\n");
    writeFile(dir / "st*r", "star\n");
    const RunResult made = plov(dir.path(), {"a", "arch", "--", "-g", "-r", "st*r"});
    ASSERT_EQ(made.exitCode, 0) << describe(made);
    const Layout layout = readArchive(dir / "arch.arj");
    EXPECT_EQ(entryNames(layout), (std::vector<std::string>{"-g", "-r", "st*r"}));
    for (const Block& b : layout.entries) EXPECT_EQ(b.flags & 0x01, 0u) << b.name << ": garbled";
}

// One byte past the limit: that name is refused with an error, the rest is archived.
TEST(QaRoundTrip, ANameOverTheLimitIsReportedAndTheRestArchived) {
    TempDir dir;
    const std::string fits = longestPath();
    const std::string over = fits.substr(0, fits.rfind('/') + 1) + std::string(fits.size() - fits.rfind('/'), 'g');
    ASSERT_EQ(over.size(), 256u);
    writeFile(dir / fits, "fits\n");
    writeFile(dir / over, "one byte too long\n");
    const RunResult made = plov(dir.path(), {"a", "-r", "arch", "deep/"});
    EXPECT_EQ(made.exitCode, 1) << describe(made);
    EXPECT_NE(made.out.find("Name too long: "), std::string::npos) << made.out;
    EXPECT_EQ(entryNames(readArchive(dir / "arch.arj")), std::vector<std::string>{fits});
}

// A backslash in a file name cannot be stored (stored names take it as a separator), so such
// a file is left out; but it must not vanish from a backup without a word.
TEST(QaRoundTrip, AFileThatCannotBeStoredIsNamedNotDroppedSilently) {
    TempDir dir;
    writeFile(dir / "in/plain", "kept\n");
    writeFile(dir / "in/back\\slash", "left out\n");
    const RunResult made = plov(dir / "in", {"a", dir / "out.arj"});
    EXPECT_EQ(made.exitCode, 1) << describe(made);
    EXPECT_NE(made.out.find("back\\slash"), std::string::npos) << made.out;
    EXPECT_EQ(entryNames(readArchive(dir / "out.arj")), std::vector<std::string>{"plain"});
}

}  // namespace
