// tests/compress_extract_test.cpp - archives written by plov at every pack level, checked by
// the real extractors: arj and 7z test them and arj extracts them (with -md, distances stay
// within the 26624 bytes they decode), and arjj without -md.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// An empty archived means the file comes back unchanged, so expected() then returns bytes. Only
// files that text mode alters fill it in, and a text form that is itself empty cannot be expressed
// this way.
struct CorpusFile {
    std::string name;
    std::string bytes;     // on disk
    bool compressible;
    std::string archived;  // what comes back, when it differs from bytes (text mode)
    const std::string& expected() const { return archived.empty() ? bytes : archived; }
};

// Each record is a 4-byte counter in host byte order, one byte derived from it and i % 5 zero
// bytes, so record lengths cycle through 5, 6, 7, 8 and 9. For i = 10 the fifth byte is 370 >> 5 =
// 11 and no zeros follow. The loop may overshoot, and the resize cuts the last record to the exact
// size.
std::string records(size_t size) {
    std::string s;
    for (uint32_t i = 0; s.size() < size; ++i) {
        s.append(reinterpret_cast<const char*>(&i), 4);
        s += char(i * 37 >> 5);
        s.append(i % 5, '\0');
    }
    s.resize(size);
    return s;
}

// The order matters: FullDistanceDecodedByArjj reads entries 1 and 2 by index, and archive()
// compares entries with files position by position.
const std::vector<CorpusFile>& corpus() {
    static const std::vector<CorpusFile> files = {
        {"text.txt", sampleText(30000, 1), true, ""},
        {"records.bin", records(20000), true, ""},
        // Larger than the 128 KB window: matches across its slides.
        {"large.dat", sampleText(100000, 2) + randomBytes(6000, 3) + sampleText(60000, 2), true, ""},
        {"run.bin", std::string(5000, 'Z'), true, ""},
        {"tiny.txt", "hello", false, ""},          // no compressed form of 5 bytes is smaller
        {"noise.bin", randomBytes(3000, 4), false, ""},
    };
    return files;
}

// For -t1: the carriage returns go, the data end at a final Ctrl-Z.
const std::vector<CorpusFile>& textCorpus() {
    // text.txt must keep the same bytes as its namesake in corpus(), because SetUp writes both
    // lists into one directory and the second write wins. short.txt shows both text rules at once:
    // its 5 bytes come back as the 3 bytes of "a\nb".
    static const std::vector<CorpusFile> files = [] {
        std::string unix = sampleText(150000, 5);
        std::string dos;
        for (char c : unix) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return std::vector<CorpusFile>{
            {"text.txt", sampleText(30000, 1), true, ""},
            {"dos.txt", dos + "\x1A", true, unix},
            {"short.txt", "a\r\nb\x1A", false, "a\nb"},
        };
    }();
    return files;
}

struct EntryInfo {
    std::string name;
    unsigned method;
    unsigned fileType;
    uint32_t packed, original;
};

// The entries of an archive, from their headers.
std::vector<EntryInfo> entriesOf(const std::string& archive) {
    const arj_format::Layout layout = arj_format::readLayout(readFile(archive));
    // Throwing fails the running test, so a damaged archive is not judged by a partial list of
    // entries.
    if (!layout.error.empty()) throw std::runtime_error("bad archive " + archive + ": " + layout.error);
    std::vector<EntryInfo> out;
    for (const arj_format::Block& b : layout.entries)
        out.push_back({b.name, b.method, b.fileType, b.packedSize, b.unpackedSize});
    return out;
}

// The password and the text flag stand apart from the switches because the checks need them too:
// arj must be given the same password, and text mode selects another corpus with other expected
// bytes and another file type.
struct Variant {
    std::string name;
    std::vector<std::string> switches;
    std::string password;   // -g
    bool text = false;      // -t1
    bool tinyBlocks = false;  // -jh25: the trees of 8-item blocks may cost more than they save
};

Variant variant(std::string name, std::vector<std::string> switches, std::string password = "", bool text = false) {
    return Variant{std::move(name), std::move(switches), std::move(password), text, false};
}

RunOptions inDirectory(const std::string& cwd) {
    RunOptions options;
    options.cwd = cwd;
    return options;
}

// Higher levels map to lower method numbers: levels 1 to 4 give 3, levels 5 and 6 give 2, and 7 to
// 9 give 1.
unsigned methodOfLevel(int level) { return level >= 7 ? 1 : level >= 5 ? 2 : 3; }

class CompressExtract : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. arjj is not demanded here, since its
        // checks handle its absence themselves.
        if (findOnPath("arj").empty() || findOnPath("7z").empty()) GTEST_SKIP() << "arj and 7z are needed";
        for (const CorpusFile& f : corpus()) writeFile(dir / ("src/" + f.name), f.bytes);
        for (const CorpusFile& f : textCorpus()) writeFile(dir / ("src/" + f.name), f.bytes);
    }

    // Archives the corpus with the switches; returns the archive's path.
    const std::vector<CorpusFile>& filesOf(const Variant& v) { return v.text ? textCorpus() : corpus(); }

    // Use a tag not yet used in the test: the command "a" adds to an archive that already exists,
    // so a reused tag would no longer examine a fresh one.
    std::string archive(const std::string& tag, int level, const Variant& v) {
        const std::string arc = dir / (tag + ".arj");
        std::vector<std::string> argv = {plovPath(), "a", arc};
        for (const CorpusFile& f : filesOf(v)) argv.push_back(f.name);
        argv.push_back("-mp" + std::to_string(level));
        for (const std::string& s : v.switches) argv.push_back(s);
        if (!v.password.empty()) argv.push_back("-g" + v.password);
        if (v.text) argv.push_back("-t1");
        // Running inside src lets the files be given as bare names, which is what the stored names
        // are compared with below.
        const RunResult r = run(argv, inDirectory(dir / "src"));
        // The checks here are EXPECT, not ASSERT, because a fatal assertion can return only from a
        // void function and this one returns the path.
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::vector<EntryInfo> entries = entriesOf(arc);
        const std::vector<CorpusFile>& files = filesOf(v);
        EXPECT_EQ(entries.size(), files.size());
        // A wrong entry count has been reported but has not stopped the function, so the loop
        // keeps within both lists.
        for (size_t i = 0; i < entries.size() && i < files.size(); ++i) {
            const CorpusFile& f = files[i];
            SCOPED_TRACE(f.name);
            EXPECT_EQ(entries[i].name, f.name);
            EXPECT_EQ(entries[i].original, f.expected().size());
            EXPECT_EQ(entries[i].fileType, v.text ? 1u : 0u);
            // With tiny blocks even a compressible file may end up stored. That is accepted only
            // if the packed size is then exactly the data size; with another method the file goes
            // on to the usual checks.
            if (v.tinyBlocks && entries[i].method == 0) {
                EXPECT_EQ(entries[i].packed, f.expected().size());
            } else if (f.compressible) {
                EXPECT_EQ(entries[i].method, methodOfLevel(level));
                EXPECT_LT(entries[i].packed, f.expected().size());
            } else {
                // A file that cannot shrink must be stored with method 0 and no growth: tiny.txt
                // packs to exactly 5 bytes. This holds for the garbled variant as well, so
                // garbling must not change the length.
                EXPECT_EQ(entries[i].method, 0u);
                EXPECT_EQ(entries[i].packed, f.expected().size());
            }
        }
        return arc;
    }

    void expectArjAccepts(const std::string& arc, const Variant& v) {
        // -y keeps arj from waiting for an answer, and -i turns off its progress indicator, which
        // would clutter the output searched below.
        std::vector<std::string> test = {"arj", "t", "-y", "-i"};
        if (!v.password.empty()) test.push_back("-g" + v.password);
        test.push_back(arc);
        const RunResult t = run(test);
        EXPECT_EQ(t.exitCode, 0) << t.out;
        EXPECT_EQ(t.out.find("CRC error"), std::string::npos) << t.out;
        EXPECT_EQ(t.out.find("Skipped"), std::string::npos) << t.out;
        // One "Testing NAME  OK" line per file; the archive's path (a random temporary
        // directory) may hold "OK" too, so only those lines count.
        size_t oks = 0;
        std::istringstream lines(t.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Testing ", 0) == 0 && line.find(" OK") != std::string::npos) ++oks;
        EXPECT_EQ(oks, filesOf(v).size()) << t.out;

        // The counter gives each extraction an empty directory, so a file left by an earlier one
        // cannot pass for this result. The trailing slash marks the argument as a target directory
        // and lets file names be appended directly.
        const std::string dest = dir / ("x_" + std::to_string(++extractions)) + "/";
        makeDirectories(dest);
        std::vector<std::string> extract = {"arj", "x", "-y", "-i"};
        if (!v.password.empty()) extract.push_back("-g" + v.password);
        extract.push_back(arc);
        extract.push_back(dest);
        const RunResult x = run(extract);
        EXPECT_EQ(x.exitCode, 0) << x.out;
        for (const CorpusFile& f : filesOf(v)) {
            // The existence test comes first so that a missing file is never read. Comparing
            // inside EXPECT_TRUE prints just the name on failure, not up to 166000 bytes of data.
            EXPECT_TRUE(fileExists(dest + f.name) && readFile(dest + f.name) == f.expected()) << f.name;
        }
    }

    // No password is passed, so callers must leave out garbled archives.
    void expect7zAccepts(const std::string& arc) {
        const RunResult t = run({"7z", "t", arc});
        EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
        EXPECT_NE(t.out.find("Everything is Ok"), std::string::npos) << t.out;
    }

    void expectArjjAccepts(const std::string& arc) {
        // Without arjj this check passes silently, so that the other extractors still decide the
        // test.
        if (arjjPath().empty()) return;
        const RunResult t = run({arjjPath(), "t", arc});
        EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
    }

    // GoogleTest builds a new fixture for each test, so the directory and the counter start afresh
    // and tags need to be unique only within one test.
    TempDir dir;
    int extractions = 0;
};

TEST_F(CompressExtract, EveryLevelWithinTheOldDistanceLimit) {
    const Variant md = variant("-md", {"-md"});
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const std::string arc = archive("md" + std::to_string(level), level, md);
        expectArjAccepts(arc, md);
        expect7zAccepts(arc);
        expectArjjAccepts(arc);
    }
}

TEST_F(CompressExtract, SwitchesThatChangeTheStream) {
    const Variant variants[] = {
        variant("binary type", {"-md", "-t0"}),
        variant("text mode", {"-md"}, "", true),
        variant("garbled", {"-md"}, "secret"),
        [] {
            // The variant() helper has no parameter for tinyBlocks, so this lambda, called on the
            // spot, sets it before the array is built.
            Variant v = variant("smallest item buffer", {"-md", "-jh25"});
            v.tinyBlocks = true;
            return v;
        }(),
        variant("default item buffer", {"-md", "-jh16000"}),
        variant("large item buffer", {"-md", "-jh65534"}),
    };
    // The number runs on across variants and levels, giving v1 to v24 for six variants at four
    // levels, so no archive name repeats.
    int n = 0;
    for (const Variant& v : variants) {
        // These levels cover methods 3 and 1; method 2 is reached by the tests that run all nine
        // levels.
        for (int level : {1, 4, 7, 9}) {
            SCOPED_TRACE(testing::Message() << v.name << ", level " << level);
            const std::string arc = archive(std::string("v") + std::to_string(++n), level, v);
            expectArjAccepts(arc, v);
            if (v.password.empty()) expect7zAccepts(arc);   // 7-Zip does not undo garbling
        }
    }
}

// Without -md matches reach up to 65276 bytes back, beyond what arj and 7z decode: arjj tests.
TEST_F(CompressExtract, FullDistanceDecodedByArjj) {
    if (arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    const Variant full = variant("full distance", {});
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        expectArjjAccepts(archive("full" + std::to_string(level), level, full));
    }
    const std::string arc = dir / "sound.arj";
    const RunResult r = run({plovPath(), "a", arc, "large.dat", "records.bin", "-t9"}, inDirectory(dir / "src"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The type must be 9 for both files, whatever their content, because -t9 sets it for the whole
    // run.
    for (const EntryInfo& e : entriesOf(arc)) EXPECT_EQ(e.fileType, 9u) << e.name;
    expectArjjAccepts(arc);
    const std::string dest = dir / "sound_out/";
    makeDirectories(dest);
    const RunResult x = run({arjjPath(), "x", "-y", arc, dest});
    EXPECT_EQ(x.exitCode, 0) << x.out << x.err;
    // Indexes 2 and 1 are large.dat and records.bin in corpus(). Unlike the loop above, which only
    // tests archives, this compares the extracted bytes.
    EXPECT_TRUE(readFile(dest + "large.dat") == corpus()[2].bytes);
    EXPECT_TRUE(readFile(dest + "records.bin") == corpus()[1].bytes);
}

}  // namespace
