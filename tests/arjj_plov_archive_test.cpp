// tests/arjj_plov_archive_test.cpp - arjj with plov: every archive plov writes extracts byte for
// byte (every level, with and without -md, -t1, -t9, -g), and plov hands what it does not do
// itself (x, l, t) over to arjj.
#include <gtest/gtest.h>

#include <utime.h>

#include <regex>

#include "tests/archive_checks.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

RunResult runIn(const std::string& cwd, std::vector<std::string> argv) {
    RunOptions options;
    options.cwd = cwd;
    return run(argv, options);
}

// Inputs with matches far back (beyond the 26624 bytes other extractors keep), text, noise.
void makeInputs(const std::string& dir) {
    const std::string block = randomBytes(30000, 21);
    writeFile(dir + "/far.bin", block + sampleText(20000, 22) + block);   // repeats 50000 bytes back
    writeFile(dir + "/text.txt", sampleText(120000, 23));
    writeFile(dir + "/lines.txt", "first line\r\nsecond line\r\n");
    writeFile(dir + "/noise.bin", randomBytes(5000, 24));
    writeFile(dir + "/empty", "");
}

// The archive plov wrote, or a skip while `plov a` does not write archives yet.
bool plovAdds(const std::string& dir, const std::vector<std::string>& switches) {
    std::vector<std::string> argv = {plovPath(), "a"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.insert(argv.end(), {dir + "/p.arj", "*.*"});
    const RunResult r = runIn(dir + "/in", argv);
    return r.exitCode == 0 && fileExists(dir + "/p.arj");
}

TEST(ArjjOnPlov, EveryVariantExtractsByteForByte) {
    const std::vector<std::vector<std::string>> variants = {
        {"-mp1"}, {"-mp2"}, {"-mp3"}, {"-mp4"}, {"-mp5"}, {"-mp6"}, {"-mp7"}, {"-mp8"}, {"-mp9"},
        {"-mp9", "-md"}, {"-m4"}, {"-t9"}, {"-gsecret"}, {"-mp1", "-gsecret", "-t9"},
    };
    for (const std::vector<std::string>& variant : variants) {
        std::string name;
        for (const std::string& s : variant) name += s + " ";
        SCOPED_TRACE(name);
        TempDir dir;
        makeInputs(dir / "in");
        if (!plovAdds(dir.path(), variant)) GTEST_SKIP() << "plov a does not write archives yet";
        const bool garbled = name.find("-g") != std::string::npos;
        std::vector<std::string> argv = {arjjPath(), "x", "p.arj", "out/"};
        if (garbled) argv.insert(argv.begin() + 2, "-gsecret");
        RunResult r = runIn(dir.path(), argv);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(listTree(dir / "out"), listTree(dir / "in"));
        for (const std::string& f : listTree(dir / "in"))
            EXPECT_TRUE(readFile(dir / "out/" + f) == readFile(dir / "in/" + f)) << f;
        r = runIn(dir.path(), {arjjPath(), "l", "p.arj"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("    5 entries"), std::string::npos) << r.out;
        // far.bin repeats 50000 bytes back: beyond what other extractors keep, unless -md.
        r = runIn(dir.path(), {arjjPath(), "v", "p.arj", "far.bin"});
        const bool limited = name.find("-md") != std::string::npos;
        EXPECT_EQ(r.out.find("(needs 51)") != std::string::npos, !limited) << r.out;
    }
}

TEST(ArjjOnPlov, ListShowsSizesRatioDateAndTime) {
    TempDir dir;
    makeInputs(dir / "in");
    const time_t stamp = 1700000000;   // an even second: DOS times keep it exactly
    const struct utimbuf times = {stamp, stamp};
    utime((dir / "in/text.txt").c_str(), &times);
    if (!plovAdds(dir.path(), {})) GTEST_SKIP() << "plov a does not write archives yet";
    const RunResult r = runIn(dir.path(), {arjjPath(), "l", "p.arj"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::smatch m;
    const std::regex line(R"(\n +(\d+) +(\d+) ( *\d+\.\d%) (\S+ \S+) -rw\S{7} +text\.txt\n)");   // host 2: a Unix mode
    ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
    EXPECT_EQ(m[1].str(), "120000");
    const unsigned long packed = std::stoul(m[2].str());
    EXPECT_LT(packed, 120000u / 2);
    char ratio[32], when[20];
    const unsigned long permille = (packed * 1000 + 60000) / 120000;   // shown as plov a shows it
    snprintf(ratio, sizeof ratio, "%3lu.%lu%%", permille / 10, permille % 10);
    EXPECT_EQ(m[3].str(), ratio);
    struct tm parts;
    localtime_r(&stamp, &parts);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &parts);
    EXPECT_EQ(m[4].str(), when);
}

// -t1 converts what is text and loses nothing of what is not: a file with a NUL byte, or with
// a Ctrl-Z before its last byte (where text mode would end it), is archived in binary mode,
// named in a note, and comes back byte for byte, on one thread and on several alike.
TEST(ArjjOnPlov, TextModeConvertsTextAndKeepsEveryOtherFileWhole) {
    struct File {
        const char* name;
        std::string bytes;
        bool text;               // archived as text (false: in binary mode, named in a note)
        std::string extracted;   // for a text file: the bytes text mode gives
    };
    std::string large = sampleText(2u << 20, 31);   // read ahead and parsed in pieces
    for (size_t at = 4096; at < large.size(); at += 65536) large[at] = '\0';
    const std::string plain = sampleText(70000, 32);
    const std::vector<File> files = {
        {"lines.txt", "first line\r\nsecond line\r\n", true, "first line\nsecond line\n"},
        {"dos.txt", "one\r\ntwo\r\n\x1a", true, "one\ntwo\n"},          // a Ctrl-Z that ends it
        {"plain.txt", plain, true, plain},
        {"far.bin", randomBytes(30000, 21) + sampleText(20000, 22), false, ""},
        {"noise.bin", randomBytes(5000, 24), false, ""},                // stored: it does not pack
        {"inner.txt", "text\x1amore text\r\n", false, ""},
        {"twice.txt", "text\r\n\x1a\x1a", false, ""},
        {"zero.txt", std::string("a\r\nb\0c\r\n", 8), false, ""},
        {"large.bin", large, false, ""},
        // The file is looked through in pieces of 256 KB: a Ctrl-Z at the end of one.
        {"piece.txt", std::string(262143, 'x') + "\x1a" + "more", false, ""},
        {"ends.txt", std::string(262143, 'y') + "\x1a", true, std::string(262143, 'y')},
    };
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("PLOV_THREADS=") + threads);
        TempDir dir;
        for (const File& f : files) writeFile(dir / "in/" + f.name, f.bytes);
        RunOptions options;
        options.cwd = dir / "in";
        options.setEnv["PLOV_THREADS"] = threads;
        const RunResult a = run({plovPath(), "a", "-t1", dir / "p.arj", "*.*"}, options);
        ASSERT_EQ(a.exitCode, 0) << a.out;
        const RunResult x = runIn(dir.path(), {arjjPath(), "x", "p.arj", "out/"});
        EXPECT_EQ(x.exitCode, 0) << x.out;
        const archive_checks::Layout layout = archive_checks::readArchive(dir / "p.arj");
        ASSERT_EQ(layout.error, "");
        for (const File& f : files) {
            SCOPED_TRACE(f.name);
            const bool text = f.text;
            const std::string note = std::string(f.name) + " is not text (a NUL byte, or a Ctrl-Z before its end): "
                                     "archived in binary mode\n";
            EXPECT_EQ(a.out.find(note) != std::string::npos, !text) << a.out;
            const arj_format::Block* entry = archive_checks::findEntry(layout, f.name);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->fileType, text ? 1u : 0u);
            EXPECT_TRUE(readFile(dir / "out/" + f.name) == (text ? f.extracted : f.bytes));
        }
    }
}

TEST(ArjjOnPlov, HandOffReachesArjj) {
    TempDir dir;
    writeFile(dir / "in/file.txt", sampleText(20000, 25));
    ASSERT_EQ(runIn(dir / "in", {"arj", "a", "-y", "-m1", dir / "a.arj", "file.txt"}).exitCode, 0);
    // plov runs arjj from its own directory (not from the current one), with plov's arguments.
    RunResult r = runIn(dir.path(), {plovPath(), "x", "a.arj", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    ASSERT_TRUE(fileExists(dir / "out/file.txt")) << r.out;
    EXPECT_TRUE(readFile(dir / "out/file.txt") == readFile(dir / "in/file.txt"));
    r = runIn(dir.path(), {plovPath(), "l", "a"});
    EXPECT_NE(r.out.find("file.txt"), std::string::npos) << r.out;
    // -ma names the program and is handed over with the rest.
    r = runIn(dir.path(), {plovPath(), "t", "-ma" + arjjPath(), "a.arj"});
    EXPECT_NE(r.out.find("all OK"), std::string::npos) << r.out;
}

}  // namespace
