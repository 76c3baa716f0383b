// tests/arjj_list_test.cpp - the listings of arjj: full stored paths in aligned columns whatever
// the names hold, and the JSON lines of l --json and v --json as python's json reads them.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
namespace ab = arj_format;

namespace {

// Builds one archive from five awkward entries and checks how arjj prints them, once as text
// columns and once as JSON. entries() serves both as the input to ab::archive and as the source of
// expected values, so a changed entry also changes what the tests look for. The text test picks
// out rows with a regular expression and compares name positions; the JSON test pipes the output
// through python and compares the result as one string. That string and the size of its crc table
// are written for exactly these five entries, in this order.
RunResult arjjIn(const std::string& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), arjjPath());
    RunOptions options;
    options.cwd = cwd;
    return run(args, options);
}

// Short, UTF-8, long, garbled with a comment, and a name in a DOS code page.
std::vector<ab::Entry> entries() {
    ab::Entry plain = ab::file("a", "x");
    ab::Entry utf8 = ab::file("dir/\xC3\xBC-\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "unicode name");
    // Host 2 makes the mode and the time below Unix values. The octal 0100600 reappears in the
    // JSON test as decimal 33152, and the time gets a trailing Z there, unlike the DOS times.
    utf8.host = 2;
    utf8.accessMode = 0100600;
    utf8.fileTime = 1700000000;   // 2023-11-14T22:13:20Z
    std::string deep;
    // Thirty times five bytes plus the 13 of long-name.txt give a stored name of 163 bytes, far
    // wider than a name column could hold.
    for (int i = 0; i < 30; ++i) deep += "deep/";
    ab::Entry longName = ab::file(deep + "long-name.txt", std::string(5000, 'l'));
    ab::Entry garbled = ab::file("g.bin", "hidden");
    // 0x10 plus bit 0x01, the garbled mark: the text listing shows it as G, the JSON as flags 17
    // and garbled True.
    garbled.flags = 0x11;
    // The quotes and the line break both need escaping in JSON; printed raw, they would end the
    // string or split the line.
    garbled.comment = "entry \"comment\"\n";
    ab::Entry dos = ab::file("\x8F\xE0\xA8\xA2\xA5\xE2.txt", "cp866");
    // DOS packs the year from 1980 and the seconds in steps of two, so 45 stands for 2025 and the
    // final 10 for 20 seconds.
    dos.fileTime = (45u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (30u << 5) | 10u;   // 2025-06-15 13:30:20
    return {plain, utf8, longName, garbled, dos};
}

// The set-user-id, set-group-id and sticky bits of a stored Unix mode show as ls shows them,
// in the table and in the attributes of JSON; upper case where the execute bit is off.
TEST(ArjjList, SetIdAndStickyBitsShowAsLsShowsThem) {
    struct Case { const char* name; unsigned mode; int fileType; const char* shown; };
    const Case cases[] = {
        {"suid", 0104755, 0, "-rwsr-xr-x"}, {"sgid", 0102755, 0, "-rwxr-sr-x"},
        {"suid-no-x", 0104644, 0, "-rwSr--r--"}, {"sgid-no-x", 0102644, 0, "-rw-r-Sr--"},
        {"tmp", 041777, 3, "drwxrwxrwt"}, {"sticky-no-x", 041776, 3, "drwxrwxrwT"},
        {"all", 0107777, 0, "-rwsrwsrwt"}, {"plain", 0100755, 0, "-rwxr-xr-x"},
    };
    std::vector<ab::Entry> stored;
    for (const Case& c : cases) {
        ab::Entry e = ab::file(c.name, c.fileType == 3 ? "" : "data");
        e.host = 2;
        e.accessMode = c.mode;
        e.fileType = c.fileType;
        e.fileTime = 1700000000;
        stored.push_back(e);
    }
    TempDir dir;
    writeFile(dir / "m.arj", ab::archive(stored));
    const RunResult r = arjjIn(dir.path(), {"l", "m.arj"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const RunResult json = arjjIn(dir.path(), {"l", "--json", "m.arj"});
    ASSERT_EQ(json.exitCode, 0) << json.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(r.out.find(std::string(" ") + c.shown + "    " + c.name + "\n"), std::string::npos) << r.out;
        EXPECT_NE(json.out.find(std::string("\"attributes\":\"") + c.shown + "\""), std::string::npos) << json.out;
    }
}

TEST(ArjjList, FullPathsLastInAlignedColumns) {
    TempDir dir;
    writeFile(dir / "a.arj", ab::archive(entries(), "archive comment\n"));
    const RunResult r = arjjIn(dir.path(), {"l", "a.arj"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::regex row(R"(^ *\d+ +\d+ +\d+\.\d% \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [-a-z]{5}[- rwxd]{5} ([G ])[V ] (.*)$)");
    std::vector<std::string> names, marks;
    std::istringstream lines(r.out);
    size_t width = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        const size_t nameAt = size_t(m.position(2));
        if (width == 0) width = nameAt;
        EXPECT_EQ(nameAt, width) << line;   // every column before the name in the same place
        names.push_back(m[2].str());
        marks.push_back(m[1].str());
    }
    std::vector<std::string> expected;
    for (const ab::Entry& e : entries()) expected.push_back(e.name);
    EXPECT_EQ(names, expected) << r.out;
    EXPECT_EQ(marks, (std::vector<std::string>{" ", " ", " ", "G", " "}));
    EXPECT_NE(r.out.find("archive comment\n"), std::string::npos);
    EXPECT_NE(r.out.find(" 5 entries\n"), std::string::npos) << r.out;
}

// Each line parsed by python's json; the values printed back are compared with the headers.
// The archive's own object comes first.
TEST(ArjjList, JsonLinesHoldTheHeaderValues) {
    if (findOnPath("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    const std::vector<ab::Entry> all = entries();
    writeFile(dir / "a.arj", ab::archive(all, "archive comment\n"));
    const char* const reader =
        "import sys, json\n"
        "lines = sys.stdin.read().split('\\n')[:-1]\n"
        "a = json.loads(lines[0])\n"
        "print(a['kind'], a['archive'], a['name'], a['created'], a['modified'], a['host'], a['last_chapter'],\n"
        "      a['volume_follows'], a['comment'].encode('unicode_escape').decode())\n"
        "for line in lines[1:]:\n"
        "    o = json.loads(line)\n"
        "    assert o['kind'] == 'entry'\n"
        "    print('|'.join(str(o[k]) for k in ('path', 'original', 'packed', 'method', 'file_type', 'crc32',\n"
        "          'time', 'host', 'mode', 'flags', 'garbled', 'comment')).encode('unicode_escape').decode(),\n"
        "          o.get('path_hex', ''), o.get('min_version', ''))\n";
    for (const char* command : {"l", "v"}) {
        SCOPED_TRACE(command);
        const RunResult listing = arjjIn(dir.path(), {command, "--json", "a.arj"});
        ASSERT_EQ(listing.exitCode, 0) << listing.err;
        EXPECT_EQ(listing.err, "");
        RunOptions options;
        options.input = listing.out;
        const RunResult parsed = run({"python3", "-c", reader}, options);
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err << listing.out;
        const std::string verbose = std::string(command) == "v" ? "1" : "";
        char crc[5][9];
        for (size_t i = 0; i < all.size(); ++i) snprintf(crc[i], sizeof crc[i], "%08x", ab::crc32(all[i].data));
        const auto line = [&](const std::string& values, const std::string& hex) {
            return values + " " + hex + " " + verbose + "\n";
        };
        // The code page bytes are no UTF-8, but for E0 A8 A2 by chance: their hex keeps the name.
        // The archive first, in an object of its own: the main header's fields.
        const std::string expected =
            "archive a.arj test.arj 2025-04-11T12:00:00 2025-04-11T12:00:00 0 0 False archive comment\\n\n" +
            line("a|1|1|0|0|" + std::string(crc[0]) + "|2025-04-11T12:00:00|0|32|16|False|", "") +
            line("dir/\\xfc-\\u0444\\u0430\\u0439\\u043b.txt|12|12|0|0|" + std::string(crc[1]) +
                     "|2023-11-14T22:13:20Z|2|33152|16|False|", "") +
            line(all[2].name + "|5000|5000|0|0|" + crc[2] + "|2025-04-11T12:00:00|0|32|16|False|", "") +
            line("g.bin|6|6|0|0|" + std::string(crc[3]) + "|2025-04-11T12:00:00|0|32|17|True|entry \"comment\"\\n", "") +
            line("\\ufffd\\u0a22\\ufffd\\ufffd.txt|5|5|0|0|" + std::string(crc[4]) + "|2025-06-15T13:30:20|0|32|16|False|",
                 "8fe0a8a2a5e22e747874");
        EXPECT_EQ(parsed.out, expected);
    }
}

}  // namespace
