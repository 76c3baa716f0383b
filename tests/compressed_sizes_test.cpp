// tests/compressed_sizes_test.cpp - the compressed size of every file of a small fixed corpus at
// every pack level, plain and with -md, -t1 and -t9, against the table checked in beside this
// test (tests/compressed_sizes.txt). Any change of the engine's output shows here at once, as
// the lines of the table that changed. A change meant to alter the output rewrites the table:
//   PLOV_WRITE_SIZES=1 build/<dir>/cli_tests --gtest_filter='CompressedSizes.*'
// and the new table goes into the same commit.
#include <gtest/gtest.h>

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

// One line per entry: switches, level, name, packed size and method.
std::string measure(const std::string& dir) {
    std::vector<std::string> names;
    for (const CorpusFile& f : corpus()) {
        writeFile(dir + "/" + f.name, f.bytes);
        names.push_back(f.name);
    }
    std::ostringstream table;
    for (const char* switches : {"", "-md", "-t1", "-t9"}) {
        for (int level = 1; level <= 10; ++level) {
            const std::string archive = dir + "/out.arj";
            std::remove(archive.c_str());
            std::vector<std::string> args{"a", archive, "-mp" + std::to_string(level)};
            if (*switches) args.push_back(switches);
            args.insert(args.end(), names.begin(), names.end());
            const RunResult r = archive_checks::plov(dir, args);
            EXPECT_EQ(r.exitCode, 0) << archive_checks::describe(r);
            const arj_format::Layout layout = archive_checks::readArchive(archive);
            EXPECT_EQ(layout.error, "");
            EXPECT_EQ(layout.entries.size(), names.size());
            for (const arj_format::Block& e : layout.entries) {
                table << (*switches ? switches : "-") << ' ' << level << ' ' << e.name << ' '
                      << e.packedSize << ' ' << e.method << '\n';
            }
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

TEST(CompressedSizes, EveryLevelAndSwitchGivesTheCheckedInSizes) {
    TempDir dir;
    const std::string measured = measure(dir.path());
    if (const char* write = std::getenv("PLOV_WRITE_SIZES"); write && *write == '1') {
        writeFile(TABLE, HEADER + measured);
        GTEST_SKIP() << "wrote " << TABLE;
    }
    ASSERT_TRUE(fileExists(TABLE)) << TABLE;
    const std::vector<std::string> expected = linesOf(readFile(TABLE));
    const std::vector<std::string> got = linesOf(measured);
    ASSERT_EQ(got.size(), expected.size());
    int changed = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == expected[i]) continue;
        ADD_FAILURE() << "was: " << expected[i] << "\nnow: " << got[i];
        if (++changed == 20) break;
    }
}

}  // namespace
