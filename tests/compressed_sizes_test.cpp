// tests/compressed_sizes_test.cpp - the compressed size of every file of a small fixed corpus at
// every pack level, plain and with -md, -t1 and -t9, against the table checked in beside this
// test (tests/compressed_sizes.txt). Any change of the engine's output shows here at once, as
// the lines of the table that changed. A change meant to alter the output rewrites the table:
//   PLOV_WRITE_SIZES=1 build/<dir>/cli_tests --gtest_filter='CompressedSizes.*'
// and the new table goes into the same commit.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/archive_checks.h"
#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using archive_checks::dosText;
using archive_checks::farRepeats;
using archive_checks::wave;

namespace {

const char* const TABLE = PLOV_SOURCE_DIR "/tests/compressed_sizes.txt";

struct CorpusFile {
    const char* name;
    std::string bytes;
};

// Entries in this order in one archive: later entries find the window the earlier ones left.
const std::vector<CorpusFile>& corpus() {
    static const std::vector<CorpusFile> files = {
        {"text.txt", sampleText(150000, 11)},
        {"dos.txt", dosText(40000, 12)},
        {"wave.wav", wave(60000)},
        {"far.bin", farRepeats()},
        {"random.bin", randomBytes(20000, 14)},   // stored: compressing does not pay
        {"small.txt", "abcabcabcabd"},
    };
    return files;
}

// One line per entry: switches, level, name, packed size and method. Every run writes an
// archive of its own (8.3 names, in upper case as DOS writes them), so that the DOS build
// makes all of them in one start of DOSBox; its stored names, upper-cased, read in lower case.
std::string measure(const std::string& dir, const std::vector<const char*>& switchSets = {"", "-md", "-t1", "-t9"}) {
    std::vector<std::string> names;
    for (const CorpusFile& f : corpus()) {
        writeFile(dir + "/" + f.name, f.bytes);
        names.push_back(f.name);
    }
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> archives, labels;
    for (const char* switches : switchSets) {
        for (int level = 1; level <= 10; ++level) {
            const std::string archive = dir + "/OUT" + std::to_string(runs.size()) + ".ARJ";
            std::vector<std::string> argv{plovPath(), "a", archive, "-mp" + std::to_string(level)};
            if (*switches) argv.push_back(switches);
            argv.insert(argv.end(), names.begin(), names.end());
            runs.push_back(argv);
            archives.push_back(archive);
            labels.push_back(std::string(*switches ? switches : "-") + " " + std::to_string(level));
        }
    }
    RunOptions options;
    options.cwd = dir;
    options.clearEnv = true;
    const std::vector<RunResult> results = runSeveral(runs, options);
    std::ostringstream table;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << labels[i] << ": " << archive_checks::describe(results[i]);
        if (!fileExists(archives[i])) continue;
        const arj_format::Layout layout = archive_checks::readArchive(archives[i]);
        EXPECT_EQ(layout.error, "");
        EXPECT_EQ(layout.entries.size(), names.size());
        for (const arj_format::Block& e : layout.entries) {
            std::string name = e.name;
            if (profile::upperCaseNames || programsRunInDosBox())
                for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            table << labels[i] << ' ' << name << ' ' << e.packedSize << ' ' << e.method << '\n';
        }
    }
    return table.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

const char HEADER[] =
    "# The compressed size of each file of the fixed corpus of tests/compressed_sizes_test.cpp:\n"
    "# switches, pack level, file, packed size, method. Written by that test with\n"
    "# PLOV_WRITE_SIZES=1; a change here is a change of plov's output.\n";

// The lines of the table (those of one switch set when given) against those measured.
void expectTheTable(const std::string& measured, const char* switches = nullptr) {
    ASSERT_TRUE(fileExists(TABLE)) << TABLE;
    std::vector<std::string> expected = linesOf(readFile(TABLE));
    if (switches != nullptr) {
        const std::string prefix = std::string(*switches ? switches : "-") + " ";
        std::erase_if(expected, [&prefix](const std::string& line) { return line.rfind(prefix, 0) != 0; });
    }
    const std::vector<std::string> got = linesOf(measured);
    ASSERT_EQ(got.size(), expected.size());
    int changed = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == expected[i]) continue;
        ADD_FAILURE() << "was: " << expected[i] << "\nnow: " << got[i];
        if (++changed == 20) break;
    }
}

TEST(CompressedSizes, EveryLevelAndSwitchGivesTheCheckedInSizes) {
    TempDir dir;
    const std::string measured = measure(dir.path());
    if (const char* write = std::getenv("PLOV_WRITE_SIZES"); write && *write == '1' && !programsRunInDosBox()) {
        writeFile(TABLE, HEADER + measured);
        GTEST_SKIP() << "wrote " << TABLE;
    }
    expectTheTable(measured);
}

// The DOS build (PLOV386.EXE in DOSBox) writes the same compressed bytes: its sizes are the
// table. One start of DOSBox per switch set, so that ctest runs the four side by side.
void expectTheTableInDos(const char* switches) {
    if (!programsRunInDosBox()) GTEST_SKIP() << "tests of the DOS build (PLOV_DOS_PROGRAMS)";
    TempDir dir;
    expectTheTable(measure(dir.path(), {switches}), switches);
}

TEST(DosCompressedSizes, EveryLevelGivesTheCheckedInSizes) { expectTheTableInDos(""); }
TEST(DosCompressedSizes, EveryLevelWithTheShortDistanceGivesTheCheckedInSizes) { expectTheTableInDos("-md"); }
TEST(DosCompressedSizes, EveryLevelInTextModeGivesTheCheckedInSizes) { expectTheTableInDos("-t1"); }
TEST(DosCompressedSizes, EveryLevelWithTheSoundFilterGivesTheCheckedInSizes) { expectTheTableInDos("-t9"); }

}  // namespace
