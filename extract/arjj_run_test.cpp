// extract/arjj_run_test.cpp - the archive walk in process (also under the sanitizers): damaged,
// truncated and garbage archives end with a clean exit code, never a crash or a hang.
#include "extract/arjj_run.h"

#include <gtest/gtest.h>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
namespace ab = arj_format;

namespace {

struct Outcome {
    int code;
    std::string messages;
};

// Writes the archive to a fresh temporary directory, runs the walk on it in process and returns
// the exit code with everything it printed. Options not set here keep their defaults. An empty
// password counts as none given: the garbled entry is then skipped.
Outcome runOn(const std::string& archive, char command = 't', const std::string& password = "") {
    TempDir dir;
    writeFile(dir / "a.arj", archive);
    ArjjOptions o;
    o.command = command;
    o.archiveName = dir / "a.arj";
    o.password = password;
    FILE* messages = fopen((dir / "messages").c_str(), "w+b");   // not tmpfile: C:\\ on Windows
    const int code = runArjj(o, messages);
    Outcome result{code, {}};
    // The stream was just written, and C requires a repositioning call before the same stream may
    // be read. It also puts the read at the first message.
    rewind(messages);
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, messages)) result.messages.append(buffer, n);
    fclose(messages);
    return result;
}

// Directory, stored file with comment and extended header, garbled and sound entries, a label.
std::string sampleArchive() {
    ab::Entry dir;
    dir.name = "d";
    dir.fileType = 3;
    dir.accessMode = 0x10;
    ab::Entry commented = ab::file("d/f.txt", "hello\n");
    commented.comment = "a comment";
    commented.extendedHeaders = {"ext"};
    commented.extraData = std::string(16, '\x01');
    ab::Entry garbled = ab::file("g", "");
    garbled.data = "secret data";
    garbled.flags = 0x11;
    garbled.passwordModifier = 7;
    // Each byte is XORed with a password character plus the modifier 7, the two characters taking
    // turns: 's' (0x73) ^ ('p' + 7 = 0x77) gives 0x04, 'e' (0x65) ^ ('w' + 7 = 0x7E) gives 0x1B.
    // Tests must pass "pw" to get the entry back.
    for (size_t i = 0; i < garbled.data.size(); ++i)
        garbled.packed += char(garbled.data[i] ^ uint8_t("pw"[i % 2] + 7));
    ab::Entry sound = ab::file("s.wav", std::string("\x0A\x0C\x09", 3));
    sound.fileType = 9;
    // Differences wrap modulo 256, so 9 - 12 = -3 is stored as 0xFD.
    sound.packed = std::string("\x0A\x02\xFD", 3);   // the filtered bytes: 10, 12 - 10, 9 - 12
    ab::Entry label;
    label.name = "LABEL";
    label.fileType = 4;
    label.accessMode = 0x08;
    return ab::archive({dir, commented, garbled, sound, label}, "archive comment\n");
}

TEST(ArjjRun, SampleArchiveTestsClean) {
    const Outcome o = runOn(sampleArchive(), 't', "pw");
    EXPECT_EQ(o.code, 0) << o.messages;
    EXPECT_NE(o.messages.find("Testing    s.wav"), std::string::npos) << o.messages;
    // A wrong password still ungarbles, but into other bytes, so the entry fails with 3; without a
    // password it is not tried at all. Listing needs no password.
    EXPECT_EQ(runOn(sampleArchive(), 't', "wrong").code, 3);
    EXPECT_EQ(runOn(sampleArchive(), 't').code, 1);   // the garbled entry skipped
    EXPECT_EQ(runOn(sampleArchive(), 'l').code, 0);
}

TEST(ArjjRun, TruncatedAnywhereEndsWithAnError) {
    const std::string archive = sampleArchive();
    // Stops one byte short of the full size, since the whole archive would end with 0. Cut 0 gives
    // an empty file.
    for (size_t cut = 0; cut < archive.size(); ++cut) {
        const Outcome o = runOn(archive.substr(0, cut), 't', "pw");
        EXPECT_TRUE(o.code == 2 || o.code == 9) << "cut at " << cut << ": " << o.code << "\n" << o.messages;
    }
}

TEST(ArjjRun, DamagedBytesNeverCrash) {
    const std::string archive = sampleArchive();
    for (size_t at = 0; at < archive.size(); ++at) {
        std::string damaged = archive;
        // The mask is not zero, so the byte always changes. Which code results depends on the
        // field hit, so only a normal return with a code of 0 or more is required.
        damaged[at] = char(damaged[at] ^ 0x5A);
        const Outcome o = runOn(damaged, 't', "pw");
        EXPECT_GE(o.code, 0) << at;
    }
}

TEST(ArjjRun, GarbageOfEveryLengthIsNotAnArchive) {
    const std::string main = ab::archive({});
    for (size_t n = 0; n <= 320; ++n) {
        const std::string garbage = randomBytes(n, unsigned(n));
        Outcome o = runOn(garbage);
        EXPECT_EQ(o.code, 9) << n;
        // Dropping the last four bytes removes the end-of-archive header, so the walk reads the
        // garbage where the next entry should start. With n = 0 the archive just stops there.
        o = runOn(main.substr(0, main.size() - 4) + garbage);   // a main header, then garbage
        EXPECT_NE(o.code, 0) << n << "\n" << o.messages;
        // The two bytes that open an ARJ header, so the search finds a candidate and must reject
        // what follows.
        o = runOn("\x60\xEA" + garbage);
        EXPECT_NE(o.code, 0) << n;
    }
}

TEST(ArjjRun, BadHeaderIsReportedAndTheWalkGoesOn) {
    ab::Entry bad = ab::file("bad", "xx");
    bad.damageHeaderCrc = true;
    const Outcome o = runOn(ab::archive({ab::file("one", "1"), bad, ab::file("three", "3")}));
    // The good entries around the bad one do not lower the code: the run keeps its worst.
    EXPECT_EQ(o.code, 3);
    EXPECT_NE(o.messages.find("Header CRC error!"), std::string::npos);
    EXPECT_NE(o.messages.find("Testing    three"), std::string::npos) << o.messages;
}

TEST(ArjjRun, PrefixBeforeTheFirstHeaderIsSkipped) {
    const std::string archive = ab::archive({ab::file("x", "data")});
    // The filler holds no 0x60 byte, so no header can seem to start inside it.
    EXPECT_EQ(runOn(std::string(1000, 'M') + archive).code, 0);
    EXPECT_EQ(runOn(std::string(70000, 'M') + archive).code, 9);   // searched within 64 KB only
}

TEST(ArjjRun, UnsupportedEntriesAreSkipped) {
    ab::Entry volume = ab::file("v", "part");
    volume.flags = 0x14;
    ab::Entry method = ab::file("m", "data");
    method.method = 7;
    ab::Entry type = ab::file("t", "data");
    type.fileType = 6;
    struct Case {
        ab::Entry entry;
        int code;
        const char* says;
    };
    // A part said to go on in the next volume, with no next volume: the entry is incomplete.
    const Case cases[] = {{volume, 2, "v                                        the next volume does not continue it"},
                          {method, 1, "m: unknown method 7, skipped"},
                          {type, 1, "t: unknown file type 6, skipped"}};
    // A good entry follows each unsupported one, to show that the walk continues after it.
    for (const Case& c : cases) {
        const Outcome o = runOn(ab::archive({c.entry, ab::file("ok", "fine")}));
        EXPECT_EQ(o.code, c.code) << o.messages;
        EXPECT_NE(o.messages.find(c.says), std::string::npos) << o.messages;
        EXPECT_NE(o.messages.find("Testing    ok"), std::string::npos);
    }
}

TEST(ArjjRun, VolumeNames) {
    // The letter case of the extension is kept, and a dot in a directory name does not count as
    // one.
    const std::pair<const char*, const char*> cases[] = {
        {"x.arj", "x.a01"}, {"X.ARJ", "X.A01"}, {"d.v/x.a09", "d.v/x.a10"}, {"x.a99", "x.100"},
        {"x.123", "x.124"}, {"x.999", ""},       {"dir.d/noext", "dir.d/noext.a01"},
    };
    for (const auto& [name, next] : cases) EXPECT_EQ(nextVolumeName(name), next) << name;
}

// As the archiver names a set made with its alternate volume naming (each name checked against
// the set it wrote).
TEST(ArjjRun, CountedVolumeNames) {
    // The last three characters before the extension decide: three digits count up (abc12399 to
    // abc12400), anything else is replaced by 001 (arch5 loses "ch5" and becomes ar001). A shorter
    // name is replaced whole, as ab is.
    const std::pair<const char*, const char*> cases[] = {
        {"ARJMV286.ARJ", "ARJMV287.ARJ"}, {"ARJMVOLN.ARJ", "ARJMV001.ARJ"}, {"ARJMV001.ARJ", "ARJMV002.ARJ"},
        {"arch5.arj", "ar001.arj"},       {"arch05.arj", "arc001.arj"},     {"arch009.arj", "arch010.arj"},
        {"d.1/abc12399.arj", "d.1/abc12400.arj"}, {"x999.arj", ""},        {"dir.d/noext", "dir.d/no001"},
        {"ab.arj", "001.arj"},
    };
    for (const auto& [name, next] : cases) EXPECT_EQ(nextCountedVolumeName(name), next) << name;
}

}  // namespace
