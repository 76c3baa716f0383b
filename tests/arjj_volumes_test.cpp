// tests/arjj_volumes_test.cpp - arjj on multi-volume archives written by arj -v: every command
// across NAME.arj, NAME.a01 ..., entries split across volumes joined and checked, and what a
// damaged or missing volume does.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Builds multi-volume archives with arj, runs arjj on them and compares exit codes, messages and
// extracted bytes with the input. The helper here runs a program in a given directory with three
// default-switch variables unset, so a developer's own settings can't change a result. The Volumes
// fixture keeps its input under in/ and its volumes beside that directory, where arjj is then
// started with a relative archive name. The damage test needs a new set for each case, since a
// case changes the files on disk.
RunResult runIn(const std::string& cwd, std::vector<std::string> argv) {
    RunOptions options;
    options.cwd = cwd;
    options.unsetEnv = {"PLOV_SW", "PLOV0_SW", "ARJ_SW"};
    return run(argv, options);
}

// Volumes of 50 KB: noise stored across several volumes, text compressed across others, and a
// small file inside one volume.
struct Volumes {
    TempDir dir;
    // In volume order, so the size tells a test whether the split went far enough for it.
    std::vector<std::string> names;   // vol.arj, vol.a01, ...
    Volumes() {
        writeFile(dir / "in/noise.bin", randomBytes(260000, 1));
        writeFile(dir / "in/sub/text.txt", sampleText(700000, 2));
        writeFile(dir / "in/small.txt", "small\n");
        const RunResult r = runIn(dir / "in", {"arj", "a", "-y", "-v50K", dir / "vol.arj", "noise.bin",
                                               "sub/text.txt", "small.txt"});
        // A fatal ASSERT can't be used in a constructor, so a failed arj is only recorded here;
        // the tests stop at their own check of names.size().
        EXPECT_EQ(r.exitCode, 0) << r.out;
        names.push_back("vol.arj");
        // Numbers are padded to two digits: 1 gives vol.a01, 10 gives vol.a10. The first number
        // without a file ends the list.
        for (int i = 1; fileExists(dir / ("vol.a" + std::string(i < 10 ? "0" : "") + std::to_string(i))); ++i)
            names.push_back("vol.a" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    }
    std::string in(const std::string& name) const { return readFile(dir / ("in/" + name)); }
};

TEST(ArjjVolumes, EveryCommandReadsAcrossTheVolumes) {
    Volumes v;
    ASSERT_GE(v.names.size(), 7u);
    RunResult r = runIn(v.dir.path(), {arjjPath(), "t", "vol"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("3 entries, all OK"), std::string::npos) << r.out;

    r = runIn(v.dir.path(), {arjjPath(), "x", "vol.arj", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(listTree(v.dir / "out"), (std::vector<std::string>{"noise.bin", "small.txt", "sub/", "sub/text.txt"}));
    for (const char* f : {"noise.bin", "small.txt", "sub/text.txt"})
        EXPECT_TRUE(readFile(v.dir / ("out/" + std::string(f))) == v.in(f)) << f;

    r = runIn(v.dir.path(), {arjjPath(), "e", "vol", "flat/", "*.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(listTree(v.dir / "flat"), (std::vector<std::string>{"small.txt", "text.txt"}));

    r = runIn(v.dir.path(), {arjjPath(), "p", "vol", "noise.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == v.in("noise.bin"));

    // Listed once each, with the sizes of all parts; through plov's hand-off as well.
    for (const std::string& program : {arjjPath(), plovPath()}) {
        r = runIn(v.dir.path(), {program, "l", "vol"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("\n     260000     260000 100.0% "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" V noise.bin\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n     700000 "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" 3 entries\n"), std::string::npos) << r.out;
    }
    r = runIn(v.dir.path(), {arjjPath(), "v", "vol"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("1\\) noise\\.bin\n.*\n    method 0, .* [2-9] volumes, CRC( [0-9a-f]{8}){2,9}, flags 0x14\n")))
        << r.out;
    r = runIn(v.dir.path(), {arjjPath(), "l", "--json", "vol"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\{"kind":"entry","path":"noise\.bin","original":260000,.*"volumes":[2-9],)")))
        << r.out;
}

// A part that fails its CRC, a volume that is missing, a walk begun at a later volume: said,
// with the exit code, and no partial file is left for the entry. From a later volume t tests
// the parts there by their own CRC-32, as arj t does; x cannot give the entry.
TEST(ArjjVolumes, DamagedMissingAndLaterVolumes) {
    Volumes v;
    ASSERT_GE(v.names.size(), 4u);
    struct Case {
        const char* name;
        void (*change)(const TempDir&);
        const char* start;
        int code;
        const char* says;
        int testCode;           // t, where it differs from x
        const char* testSays;
    };
    const Case cases[] = {
        {"damaged", [](const TempDir& d) {
             std::string bytes = readFile(d / "vol.a02");
             bytes[bytes.size() / 2] ^= 0x55;   // inside the stored noise
             writeFile(d / "vol.a02", bytes);
         }, "vol.arj", 3, "noise.bin                                CRC error!\n", 3, nullptr},
        {"missing", [](const TempDir& d) { std::remove((d / "vol.a03").c_str()); }, "vol.arj", 6,
         "its next part is in vol.a03, which is missing\nCan't open vol.a03, the volume that follows vol.a02: No such file or directory\n", 6,
         nullptr},
        {"later", [](const TempDir&) {}, "vol.a02", 1,
         "noise.bin: continued from the volume before, skipped (start with the first volume)", 0,
         "Testing    noise.bin                                OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Volumes fresh;
        c.change(fresh.dir);
        RunResult r = runIn(fresh.dir.path(), {arjjPath(), "t", c.start});
        EXPECT_EQ(r.exitCode, c.testCode) << r.out;
        EXPECT_NE(r.out.find(c.testSays ? c.testSays : c.says), std::string::npos) << r.out;
        r = runIn(fresh.dir.path(), {arjjPath(), "x", c.start, "out/"});
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_FALSE(fileExists(fresh.dir / "out/noise.bin"));
        for (const std::string& f : listTree(fresh.dir / "out")) EXPECT_EQ(f.find(".arjj"), std::string::npos) << f;
    }
}

TEST(ArjjVolumes, GarbledAcrossVolumes) {
    TempDir dir;
    writeFile(dir / "in/noise.bin", randomBytes(150000, 3));
    writeFile(dir / "in/text.txt", sampleText(400000, 4));
    ASSERT_EQ(runIn(dir / "in", {"arj", "a", "-y", "-v40K", "-gpass", dir / "g.arj", "noise.bin", "text.txt"}).exitCode, 0);
    // At 40 KB a volume, 150000 bytes of noise need four, so the garbled entry does cross volume
    // borders.
    ASSERT_TRUE(fileExists(dir / "g.a02"));
    RunResult r = runIn(dir.path(), {arjjPath(), "x", "-gpass", "g", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const char* f : {"noise.bin", "text.txt"})
        EXPECT_TRUE(readFile(dir / ("out/" + std::string(f))) == readFile(dir / ("in/" + std::string(f)))) << f;
    r = runIn(dir.path(), {arjjPath(), "t", "-gbad", "g"});
    // The same exit code as for a damaged part in the test above.
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("wrong password?)\n"), std::string::npos) << r.out;
}

}  // namespace
