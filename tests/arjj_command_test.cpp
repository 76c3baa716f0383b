// tests/arjj_command_test.cpp - the commands, switches, messages and exit codes of arjj.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <map>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
namespace ab = arj_format;

namespace {

// Runs the arjj and plov executables as child processes in a temporary directory and compares exit
// codes, output and resulting files with literal expectations. The usual path is to build an
// archive in memory from ab::Entry values, write it under the TempDir, start the program, then
// search its text or read the tree it left. arjjIn puts the program path before the arguments and
// sets the working directory, so archive names can be relative; tests that need plov, a terminal
// or other variables fill RunOptions themselves.
RunResult arjjIn(const std::string& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), arjjPath());
    RunOptions options;
    options.cwd = cwd;
    return run(args, options);
}

TEST(ArjjCommands, UsageWithoutCommandAndNoBanner) {
    TempDir dir;
    const RunResult bare = arjjIn(dir.path(), {});
    EXPECT_EQ(bare.exitCode, 0);
    EXPECT_EQ(bare.out.rfind("arjj, the companion extractor", 0), 0u) << bare.out;
    EXPECT_EQ(arjjIn(dir.path(), {"h"}).out, bare.out);
    EXPECT_EQ(bare.out.find("PLOV"), std::string::npos);
    // plov hands its argument vector over unchanged: argument 0 may name plov.
    const RunResult asPlov = run({"/bin/bash", "-c", "exec -a plov \"$0\"", arjjPath()});
    // bash receives the arjj path as $0 and replaces itself with that program under the name plov,
    // so equal text shows that the usage output does not depend on argument 0.
    EXPECT_EQ(asPlov.out, bare.out);
}

TEST(ArjjCommands, ExitCodes) {
    TempDir dir;
    writeFile(dir / "good.arj", ab::archive({ab::file("f", "data")}));
    writeFile(dir / "junk.arj", std::string(500, 'j'));
    makeDirectories(dir / "sub");
    // The hint names the system's separator: the Windows build's is '\\'.
    const std::string subHint = programsRunThroughLauncher()
        ? "sub: no entry matches; it is a directory here, and a destination directory ends with '\\' (sub\\)"
        : "sub: no entry matches; it is a directory here, and a destination directory ends with '/' (sub/)";
    struct Case {
        std::vector<std::string> args;
        int code;
        // A borrowed pointer: one row takes it from subHint.c_str(), so that string must stay
        // alive and unmodified while the table is in use.
        const char* says;
    };
    // The codes fall into groups: 0 for success and help, 1 when a name matches no entry, 6 for an
    // archive that cannot be opened, 7 for a wrong command line, 9 for a file that is no archive.
    // "good" without an extension must find good.arj. With "f" and "nothing*" one name matches,
    // yet the unmatched one still makes the result 1.
    const Case cases[] = {
        {{"t", "good"}, 0, "all OK"},
        {{"q", "good.arj"}, 7, "Unknown command: q (arjj performs l, v, t, e, x, p"},
        {{"c", "-y", "good.arj"}, 7, "Unknown command: c"},
        // What plov hands on when a switch lies outside its set.
        {{"a", "-v", "good.arj", "f"}, 7, "plov performs a, f, m and u itself, with the switches that \"plov h\" lists"},
        {{"-v", "u", "good.arj"}, 7, "Command u: plov performs"},
        {{"--help"}, 0, "Usage: arjj COMMAND"},
        {{"x", "-?", "good.arj"}, 0, "plov itself performs a (add)"},
        {{"-h"}, 0, "Usage: arjj COMMAND"},
        {{"--version"}, 0, "arjj 0.15 alpha"},
        {{"t", "good", "f", "nothing*"}, 1, "nothing*: no entry matches\n"},
        {{"l", "good", "nothing"}, 1, "nothing: no entry matches\n"},
        {{"e", "good", "sub"}, 1, subHint.c_str()},
        {{"t", "-z", "good.arj"}, 7, "Unknown switch: -z"},
        {{"t"}, 7, "Archive name argument missing"},
        {{"t", "missing.arj"}, 6, "Can't open missing.arj"},
        {{"l", "junk.arj"}, 9, "junk.arj is not an ARJ archive"},
    };
    for (const Case& c : cases) {
        const RunResult r = arjjIn(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.says;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("PLOV"), std::string::npos) << r.out;
    }
}

// plov hands every command line it does not perform to arjj: the endings reach the user.
TEST(ArjjCommands, EndingsThroughPlov) {
    TempDir dir;
    writeFile(dir / "f", "data");
    writeFile(dir / "good.arj", ab::archive({ab::file("f", "data")}));
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"a", "-v5K", "good.arj", "f"}, 7, " writes no multi-volume archives"},
        {{"--help"}, 0, "Syntax: plov command"},
        {{"t", "good.arj", "missing"}, 1, "missing: no entry matches"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), plovPath());
        RunOptions options;
        options.cwd = dir.path();
        options.setEnv = {{"PATH", "/usr/bin:/bin"}};   // arjj is found beside plov
        options.unsetEnv = {"PLOV_SW", "PLOV0_SW", "ARJ_SW"};
        const RunResult r = run(args, options);
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // Checked once after all rows: the refused "a -v5K" names this archive and must not change a
    // byte of it. The comparison relies on ab::archive giving identical bytes for identical
    // entries.
    EXPECT_EQ(readFile(dir / "good.arj"), ab::archive({ab::file("f", "data")}));
}

// A named file that cannot be opened is named with the system's reason, by plov and by arjj,
// whichever of the two opens it: the archive, a comment file, a switch file (a volume: in
// ArjjVolumes). The exit
// code stays 6, and nothing is written.
TEST(ArjjCommands, FilesThatCannotBeOpenedAreNamedWithTheReason) {
    TempDir dir;
    writeFile(dir / "notes.txt", "notes");
    makeDirectories(dir / "isdir.arj");
    makeDirectories(dir / "isdir");
    makeDirectories(dir / "plain");
    const std::string enoent = ": No such file or directory\n";
    struct Case {
        bool throughPlov;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string says;
    };
    // A leading newline in an expected text demands that the message begins its own line. The name
    // is reported as it was tried, so "hme" must come back as hme.arj. The last row reaches its
    // failure through the environment, where PLOV_SW names a file that does not exist.
    const Case cases[] = {
        {true, {"l", "hme.arj"}, {}, "Can't open hme.arj" + enoent},
        {true, {"t", "hme"}, {}, "Can't open hme.arj" + enoent},
        {false, {"x", "hme.arj"}, {}, "Can't open hme.arj" + enoent},
        {true, {"l", "isdir.arj"}, {}, "isdir.arj is a directory\n"},
        {false, {"t", "isdir.arj"}, {}, "isdir.arj is a directory\n"},
        {true, {"a", "isdir.arj", "notes.txt"}, {}, "\nisdir.arj is a directory\n"},
        {true, {"u", "isdir.arj", "notes.txt"}, {}, "\nisdir.arj is a directory\n"},
        {true, {"d", "hme.arj", "f"}, {}, "Can't open hme.arj" + enoent},
        {false, {"d", "isdir.arj", "f"}, {}, "isdir.arj is a directory\n"},
        {true, {"a", "new", "-znone.txt", "notes.txt"}, {}, "\nCan't open none.txt" + enoent},
        {true, {"a", "new", "-zplain", "notes.txt"}, {}, "\nplain is a directory\n"},
        {true, {"a", "new", "notes.txt"}, {{"PLOV_SW", "gone.cfg"}}, "\nCan't open gone.cfg" + enoent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), c.throughPlov ? plovPath() : arjjPath());
        RunOptions options;
        options.cwd = dir.path();
        options.setEnv = c.env;
        options.setEnv["PATH"] = "/usr/bin:/bin";   // arjj is found beside plov
        // The row that sets PLOV_SW must keep it, so nothing is cleared there; the other rows drop
        // whatever the caller has set.
        if (c.env.empty()) options.unsetEnv = {"PLOV_SW", "PLOV0_SW", "ARJ_SW"};
        const RunResult r = run(args, options);
        EXPECT_EQ(r.exitCode, 6) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_FALSE(fileExists(dir / "new.arj"));
    }
}

// On a terminal the percent field of t and x is redrawn at most about ten times a second, the
// last figure (100) always, then erased before the result.
TEST(ArjjCommands, PercentFieldOnATerminalAtMostTenTimesASecond) {
    TempDir dir;
    writeFile(dir / "a.arj", ab::archive({ab::file("big.bin", testing_support::randomBytes(24 << 20, 5))}));
    // The four backspaces take the cursor back over the four columns of "100%", so the next figure
    // overwrites this one. The string ends each drawn field and serves as the counting mark.
    const std::string oneField = "%\b\b\b\b";
    for (const char* command : {"t", "x"}) {
        SCOPED_TRACE(command);
        RunOptions options;
        options.cwd = dir.path();
        options.terminal = true;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> args = {arjjPath(), command, "-y", "a.arj"};
        if (command[0] == 'x') args.push_back("out/");
        const RunResult r = run(args, options);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.exitCode, 0) << r.out;
        size_t fields = 0;
        for (size_t at = r.out.find(oneField); at != std::string::npos; at = r.out.find(oneField, at + 1)) ++fields;
        EXPECT_GE(fields, 1u);
        // A run of 1250 ms allows 2 + 12 = 14 fields. The extra two leave room for the first
        // figure and for the final 100, which is drawn however little time has passed since the
        // last one.
        EXPECT_LE(fields, 2u + size_t(ms / 100)) << ms << " ms";
        // The final figure with its four backspaces, four spaces that blank it, and four more
        // backspaces: " OK" then starts in the column where the figure stood.
        EXPECT_NE(r.out.find("100" + oneField + "    \b\b\b\b OK\n"), std::string::npos) << r.out.substr(0, 300);
    }
}

TEST(ArjjCommands, PrintSendsOnlyDataToStandardOutput) {
    TempDir dir;
    ab::Entry bad = ab::file("bad", "xxxx");
    bad.crc = 1;
    writeFile(dir / "a.arj", ab::archive({ab::file("one", "first "), bad, ab::file("two", "second")}));
    const RunResult r = arjjIn(dir.path(), {"p", "a.arj"});
    EXPECT_EQ(r.exitCode, 3);
    // Exact equality: the damaged entry's bytes are still sent, the next entry follows, and no
    // name or progress text gets between them. The complaint goes to standard error instead.
    EXPECT_EQ(r.out, "first xxxxsecond");
    EXPECT_NE(r.err.find("bad: CRC error!"), std::string::npos) << r.err;
    EXPECT_EQ(arjjIn(dir.path(), {"p", "a.arj", "t*"}).out, "second");
}

TEST(ArjjCommands, AWrongPasswordIsNamedAsTheLikelyCause) {
    TempDir dir;
    const std::string data = "stored and garbled";
    ab::Entry e = ab::file("g.txt", data);
    e.flags = 0x11;
    e.passwordModifier = 3;
    e.packed = data;
    const std::string key = "pw";
    // Each byte is XORed with a key character plus the modifier 3. For 's' (0x73) with 'p' (0x70 +
    // 3 = 0x73) the result is 0; for 't' (0x74) with 'w' (0x77 + 3 = 0x7A) it is 0x0E. The divisor
    // 2 is the key's length and must change with it.
    for (size_t i = 0; i < data.size(); ++i) e.packed[i] = char(data[i] ^ uint8_t(key[i % 2] + 3));
    writeFile(dir / "g.arj", ab::archive({e}));
    RunResult r = arjjIn(dir.path(), {"t", "-gpw", "g.arj"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // "px" shares its first character with the key, so only the odd positions come out wrong. The
    // CRC then disagrees, which damaged data could cause as well, hence the question mark in the
    // message.
    r = arjjIn(dir.path(), {"t", "-gpx", "g.arj"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find(" CRC error! (wrong password?)\n"), std::string::npos) << r.out;
}

TEST(ArjjCommands, UpdateAndFreshenCompareTimes) {
    TempDir dir;
    ab::Entry older = ab::file("older", "archived");
    // The upper 16 bits are a DOS date: 0x3A21 holds 29 years after 1980, month 1, day 1.
    older.fileTime = 0x3A210000;   // 2009-01-01
    ab::Entry newer = ab::file("newer", "archived");
    newer.fileTime = 0x5A210000;   // 2025-01-01
    ab::Entry fresh = ab::file("fresh", "archived");
    writeFile(dir / "a.arj", ab::archive({older, newer, fresh}));
    struct Case {
        const char* sw;
        const char* older;
        const char* newer;
        bool freshExists;
    };
    const Case cases[] = {
        {"-u", "on disk", "archived", true},
        {"-f", "on disk", "archived", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sw);
        // The -u row leaves "fresh" behind, which would make the -f row's check of its absence
        // fail.
        removeTree(dir / "out");
        writeFile(dir / "out/older", "on disk");
        writeFile(dir / "out/newer", "on disk");
        const struct utimbuf times = {1500000000, 1500000000};   // 2017
        // The stamp has to be set after writing, since writing sets the current time. It lies
        // years away from both entry times, so the time zone cannot change which side is newer.
        utime((dir / "out/older").c_str(), &times);
        utime((dir / "out/newer").c_str(), &times);
        const RunResult r = arjjIn(dir.path(), {"e", c.sw, "a.arj", "out/"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(readFile(dir / "out/older"), c.older);
        EXPECT_EQ(readFile(dir / "out/newer"), c.newer);
        // An entry with no file on disk tells the two switches apart: -u extracts it, -f skips it.
        EXPECT_EQ(fileExists(dir / "out/fresh"), c.freshExists);
    }
}

TEST(ArjjCommands, SoundLabelsDirectoriesAndDosTimes) {
    TempDir dir;
    ab::Entry sound = ab::file("s.wav", std::string("\x0A\x0C\x09", 3));
    sound.fileType = 9;
    // The packed form holds differences between neighbouring bytes: 0x0A, then 0x0C - 0x0A = 0x02,
    // then 0x09 - 0x0C = -3, stored as 0xFD. Extraction has to sum them to recover the data.
    sound.packed = std::string("\x0A\x02\xFD", 3);
    ab::Entry label;
    label.name = "MYLABEL";
    label.fileType = 4;
    label.accessMode = 0x08;
    ab::Entry directory;
    directory.name = "d";
    directory.fileType = 3;
    directory.accessMode = 0x10;
    ab::Entry dos = ab::file("d/dos.txt", "dos");
    // 45 is 2025 - 1980, and seconds are stored halved, so 10 stands for 20 and an odd second
    // cannot be represented.
    dos.fileTime = (45u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (30u << 5) | 10u;   // 2025-06-15 13:30:20
    writeFile(dir / "a.arj", ab::archive({sound, label, directory, dos}));

    RunResult r = arjjIn(dir.path(), {"l", "a.arj"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("MYLABEL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2025-06-15 13:30:20 -a---"), std::string::npos) << r.out;

    r = arjjIn(dir.path(), {"x", "a.arj", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The label appears in the listing above but must produce no file here.
    EXPECT_EQ(listTree(dir / "out"), (std::vector<std::string>{"d/", "d/dos.txt", "s.wav"}));
    EXPECT_EQ(readFile(dir / "out/s.wav"), std::string("\x0A\x0C\x09", 3));
    struct stat st;
    ASSERT_EQ(stat((dir / "out/d/dos.txt").c_str(), &st), 0);
    struct tm parts;
    // A DOS time carries no zone and is taken as local time, so the comparison uses local parts
    // and holds in any zone. tm_year counts from 1900, so 125 is 2025, and 13:30:20 folds into
    // 130000 + 3000 + 20 = 133020.
    localtime_r(&st.st_mtime, &parts);
    EXPECT_EQ(parts.tm_year, 125);
    EXPECT_EQ(parts.tm_hour * 10000 + parts.tm_min * 100 + parts.tm_sec, 133020);
}

TEST(ArjjCommands, VerboseListShowsTheStoredDetails) {
    TempDir dir;
    ab::Entry e = ab::file("dir/name.txt", "some data");
    e.comment = "entry comment";
    e.host = 2;
    e.accessMode = 0100644;
    e.fileTime = 1700000000;
    writeFile(dir / "a.arj", ab::archive({e}));
    const RunResult r = arjjIn(dir.path(), {"v", "a.arj"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("1) dir/name.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-rw-r--r--"), std::string::npos) << r.out;
    char crc[16];
    snprintf(crc, sizeof crc, "CRC %08x", ab::crc32("some data"));
    EXPECT_NE(r.out.find(std::string("method 0, file type 0, host 2, version 11 (needs 1), ") + crc + ", flags 0x10"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("comment: entry comment"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A pattern lists and extracts what plov added with it: "*" takes names with a dot as well,
// a "*" inside a name whatever stands there, "DIR/" every entry under DIR (for l, v, t and p; e
// and x take a first "DIR/" as their destination).
TEST(ArjjCommands, NamesSelectAsPlovSelectsFiles) {
    TempDir dir;
    writeFile(dir / "home/Music/song.mp3", "la la\n");
    writeFile(dir / "home/Music/notes", "notes\n");
    writeFile(dir / "home/star*file.txt", "star\n");
    writeFile(dir / "home/Videos/clip.mp4", "clip\n");
    writeFile(dir / "other.txt", "other\n");
    RunOptions options;
    options.cwd = dir.path();
    options.unsetEnv = {"PLOV_SW"};
    RunResult r = run({plovPath(), "a", "w.arj", "home/Music/*"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ASSERT_NE(r.out.find("2 file(s)"), std::string::npos) << r.out;
    ASSERT_EQ(run({plovPath(), "a", "-r", "w.arj", "home/star*", "home/Videos/*", "other.txt"}, options).exitCode, 0);
    // Collects the known paths that the listing contains, in the order of this array, so the order
    // of the rows is not checked. The space before and the newline behind demand the whole path: a
    // bare "song.mp3" would not count.
    const auto listed = [&](const RunResult& listing) {
        std::vector<std::string> names;
        for (const char* name : {"home/Music/song.mp3", "home/Music/notes", "home/star*file.txt",
                                 "home/Videos/clip.mp4", "other.txt"})
            if (listing.out.find(std::string(" ") + name + "\n") != std::string::npos) names.push_back(name);
        return names;
    };
    using Names = std::vector<std::string>;
    r = run({plovPath(), "l", "w.arj", "home/Music/*"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(listed(r), (Names{"home/Music/song.mp3", "home/Music/notes"})) << r.out;
    r = arjjIn(dir.path(), {"l", "w.arj", "star*"});
    EXPECT_EQ(listed(r), (Names{"home/star*file.txt"})) << r.out;
    r = arjjIn(dir.path(), {"l", "w.arj", "*"});
    EXPECT_EQ(listed(r).size(), 5u) << r.out;
    r = arjjIn(dir.path(), {"l", "w.arj", "home/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(listed(r), (Names{"home/Music/song.mp3", "home/Music/notes", "home/star*file.txt",
                                "home/Videos/clip.mp4"}))
        << r.out;
    r = arjjIn(dir.path(), {"t", "w.arj", "home/Videos/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("1 entry, all OK"), std::string::npos) << r.out;
    // With out/ taken as the destination, home/Music/ is left to select entries; the tree below
    // shows that the stored path is kept under out/.
    r = arjjIn(dir.path(), {"x", "w.arj", "out/", "home/Music/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(listTree(dir / "out"), (Names{"home/", "home/Music/", "home/Music/notes", "home/Music/song.mp3"}));
}

}  // namespace
