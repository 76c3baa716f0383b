// tests/nt_program_test.cpp - what only the Windows build does, run through wine: the same
// compressed bytes as the POSIX build, the hand-off by CreateProcessA, Ctrl+C on a console, and
// names the ANSI code page cannot hold. Skipped unless the program tests run the Windows build
// (PLOV_NT_PROGRAMS).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::randomBytes;
using testing_support::TempDir;
using testing_support::writeFile;

#define SKIP_UNLESS_NT_PROGRAMS()                                                        \
    if (!testing_support::programsRunThroughLauncher() || std::getenv("PLOV_NT_PROGRAMS") == nullptr) \
    GTEST_SKIP() << "tests of the Windows build (PLOV_NT_PROGRAMS)"

std::string ntFolder() { return std::getenv("PLOV_NT_PROGRAMS"); }

// A host path as the Windows programs see it through wine.
std::string windowsPath(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return "Z:" + path;
}

// The same files, the same switches: plov (POSIX) and plovnt.exe write the same entry data,
// method and sizes; only the host byte, the times and the attributes differ.
TEST(NtProgram, SameCompressedBytesAsThePosixBuildAtEveryLevel) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    const std::string work = dir / "work";
    writeFile(work + "/text.txt", sampleText(300000, 1));
    writeFile(work + "/random.bin", randomBytes(70000, 2));
    writeFile(work + "/mixed.dat", sampleText(50000, 3) + randomBytes(20000, 4) + sampleText(90000, 5));
    writeFile(work + "/crlf.txt", "one\r\ntwo\r\n\x1a" "after");
    const std::vector<std::vector<std::string>> switchSets = {
        {"-m1"}, {"-m2"}, {"-m3"}, {"-m4"}, {"-m0"}, {"-mp1"}, {"-mp5"}, {"-mp9"}, {"-md"}, {"-t1", "-mp3"},
    };
    for (const std::vector<std::string>& switches : switchSets) {
        SCOPED_TRACE(switches[0]);
        std::vector<std::string> args = {"a", "-y"};
        args.insert(args.end(), switches.begin(), switches.end());
        std::vector<std::string> posix = {PLOV_BIN};
        posix.insert(posix.end(), args.begin(), args.end());
        posix.insert(posix.end(), {dir / "posix.arj", "*.*"});
        ASSERT_EQ(runIn(work, posix).exitCode, 0);
        std::vector<std::string> nt = {testing_support::plovPath()};
        nt.insert(nt.end(), args.begin(), args.end());
        nt.insert(nt.end(), {dir / "nt.arj", "*.*"});
        const RunResult r = runIn(work, nt);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        expectSameEntries(readArchive(dir / "posix.arj"), readArchive(dir / "nt.arj"), 20);
        std::remove((dir / "posix.arj").c_str());
        std::remove((dir / "nt.arj").c_str());
    }
}

// The hand-off goes through CreateProcessA with a command line quoted by the C runtime's rules:
// the child sees plovnt's own argument vector; the run ends with the child's exit code.
TEST(NtProgram, HandOffGivesTheChildOurArgumentsAndTakesItsExitCode) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    const std::string record = dir / "args.txt";
    const std::string child = "-ma" + ntFolder() + "/record_args.exe";
    const std::vector<std::vector<std::string>> lines = {
        {"x", "arc.arj"},
        {"l", "my archive.arj", "", "\"quoted\"", "trailing\\", "a b\\", "*", "?", " "},
        {"e", "arc", "back\\\\\"slash", "-gpass word", "&&", "|", "%PATH%"},
    };
    for (const std::vector<std::string>& line : lines) {
        SCOPED_TRACE(line[1]);
        std::vector<std::string> argv = {testing_support::plovPath(), line[0], child};
        argv.insert(argv.end(), line.begin() + 1, line.end());
        RunOptions options;
        options.setEnv = {{"RECORD_ARGS_OUT", "Z:" + record}, {"RECORD_ARGS_EXIT", "3"}};
        const RunResult r = runIn(dir.path(), argv, options);
        EXPECT_EQ(r.exitCode, 3) << describe(r);
        std::vector<std::string> expected = argv;   // as plovnt got them
        expected[0] = windowsPath(argv[0]);
        expected[2] = "-ma" + windowsPath(ntFolder() + "/record_args.exe");
        std::string text;
        for (const std::string& a : expected) text += std::to_string(a.size()) + ":" + a + "\n";
        EXPECT_EQ(readFile(record), text);
    }
}

// arjj.exe takes its switches with '/' as plovnt.exe does; the first switch of a line fixes the
// character, so that after "-y" a name may begin with '/'. Run through wine directly: the
// launcher of the tests would take "/y" for a host path.
TEST(NtProgram, ArjjTakesSlashSwitchesAsPlovntDoes) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    writeFile(dir / "f.txt", "slash switches");
    ASSERT_EQ(plov(dir.path(), {"a", "arch.arj", "f.txt"}).exitCode, 0);
    const std::string arjj = testing_support::arjjPath();
    struct Case { std::vector<std::string> args; int code; const char* says; };
    const Case cases[] = {
        {{"x", "/y", "arch.arj"}, 0, "Extracting f.txt"},
        {{"x", "/Y", "/i", "arch", "out\\"}, 0, "1 entry, all OK"},
        {{"/?"}, 0, "Usage: arjj COMMAND"},
        {{"t", "/h"}, 0, "Usage: arjj COMMAND"},
        {{"t", "/z", "arch.arj"}, 7, "Unknown switch: /z"},
        {{"t", "-i", "arch.arj", "/z"}, 1, "/z: no entry matches"},   // after '-', '/' begins a name
    };
    testing_support::makeDirectories(dir / "dir");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> argv = {"wine", arjj};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = runIn(dir.path(), argv);
        EXPECT_EQ(r.exitCode, c.code) << describe(r);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << describe(r);
    }
    EXPECT_EQ(readFile(dir / "f.txt"), "slash switches");
    EXPECT_EQ(readFile(dir / "out/f.txt"), "slash switches");
    // The hint for a directory given without its separator names '\\'.
    const RunResult hint = runIn(dir.path(), {"wine", arjj, "e", "arch.arj", "dir"});
    EXPECT_NE(hint.out.find("a destination directory ends with '\\' (dir\\)"), std::string::npos) << describe(hint);
}

// Ctrl+C on the console (wine makes one of the terminal that script gives it): "Break
// signaled!", exit code 2, the old archive as it was and no temporary archive left.
TEST(NtProgram, CtrlCOnTheConsoleLeavesTheArchiveAsItWas) {
    SKIP_UNLESS_NT_PROGRAMS();
    if (!havePeer("script")) GTEST_SKIP() << "no script program";
    TempDir dir;
    writeFile(dir / "small.txt", "small");
    ASSERT_EQ(plov(dir.path(), {"a", "arch.arj", "small.txt"}).exitCode, 0);
    const std::string before = readFile(dir / "arch.arj");
    // The break comes while the temporary archive is being written: a console that draws the
    // percent field at its pace packs fast, so the key waits for that file, not for a time.
    writeFile(dir / "big.bin", randomBytes(128 << 20, 7));
    const std::string command = "exec wine '" + testing_support::plovPath() + "' a arch.arj big.bin";
    const RunResult r = runIn(dir.path(), {"bash", "-c",
        "(for i in $(seq 400); do [ -e 'ARJTEMP.$00' ] && break; sleep 0.02; done; sleep 0.1; printf '\\003'; sleep 8)"
        " | script -qec \"$0\" /dev/null", command});
    EXPECT_EQ(r.exitCode, 2) << describe(r);
    // The console draws its text with cursor moves: the words without them and the spaces.
    std::string shown;
    for (size_t i = 0; i < r.out.size(); ++i) {
        if (r.out[i] == '\x1b') {   // ESC [ parameters, then the final letter
            ++i;
            if (i < r.out.size() && r.out[i] == '[') ++i;
            while (i < r.out.size() && !isalpha(static_cast<unsigned char>(r.out[i]))) ++i;
            continue;
        }
        if (r.out[i] != ' ' && r.out[i] != '\r') shown += r.out[i];
    }
    EXPECT_NE(shown.find("Breaksignaled!"), std::string::npos) << shown;
    EXPECT_EQ(readFile(dir / "arch.arj"), before);
    EXPECT_EQ(testing_support::listTree(dir.path()),
              (std::vector<std::string>{"arch.arj", "big.bin", "small.txt"}));
}

// A name that the ANSI code page cannot represent comes from FindFirstFileA with '?' in it: it is
// named in an error and left out, never archived under the wrong name.
TEST(NtProgram, NamesTheCodePageCannotHoldAreNamedAndLeftOut) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    writeFile(dir / "ok.txt", "fine");
    writeFile(dir / "\xe4\xb8\xad.txt", "a name in Chinese");   // U+4E2D, in no ANSI code page of wine's
    const RunResult r = plov(dir.path(), {"a", "arch.arj", "*.*"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_NE(r.out.find("?.txt"), std::string::npos) << describe(r);
    EXPECT_EQ(entryNames(readArchive(dir / "arch.arj")), std::vector<std::string>{"ok.txt"});
}

constexpr uint32_t dosTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
    return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5;
}

// Entry times are DOS date-times in local time, each with the offset of its own date: a summer
// file keeps its summer time when it is archived in winter.
TEST(NtProgram, TimesAreLocalDosDateTimesWithTheOffsetOfTheirDate) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    writeFile(dir / "summer.txt", "s");
    writeFile(dir / "winter.txt", "w");
    setModified(dir / "summer.txt", 1719835200);   // 2024-07-01 12:00:00 UTC
    setModified(dir / "winter.txt", 1705320000);   // 2024-01-15 12:00:00 UTC
    RunOptions berlin;
    berlin.setEnv = {{"TZ", "Europe/Berlin"}};
    const RunResult r = runIn(dir.path(), {testing_support::plovPath(), "a", "t.arj", "*.*"}, berlin);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Layout layout = readArchive(dir / "t.arj");
    EXPECT_EQ(findEntry(layout, "summer.txt")->fileTime, dosTime(2024, 7, 1, 14, 0));    // CEST
    EXPECT_EQ(findEntry(layout, "winter.txt")->fileTime, dosTime(2024, 1, 15, 13, 0));   // CET
}

// The help screen is English unless the user's language is Russian (wine takes it from LC_ALL).
// The Russian one is code page 866 text: on a console it is written as UTF-8 with the console's
// code page set for the run and set back afterwards (437 here); redirected, the 866 bytes go out.
// (With no Russian locale installed here, wine's console draws the Russian letters as '?':
// what is checked on the console is the language and the code page afterwards.)
TEST(NtProgram, HelpReadsCorrectlyOnAConsoleAndKeepsItsBytesRedirected) {
    SKIP_UNLESS_NT_PROGRAMS();
    if (!havePeer("script")) GTEST_SKIP() << "no script program";
    TempDir dir;
    const std::string plovnt = windowsPath(testing_support::plovPath());
    for (const bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "Russian" : "English");
        RunOptions console;
        console.setEnv = {{"LANG", "C.UTF-8"}};   // the terminal that wine's console draws on
        if (russian) console.setEnv["LC_ALL"] = "ru_RU.UTF-8";
        else console.unsetEnv = {"LC_ALL"};
        const RunResult r = runIn(dir.path(), {"script", "-qec",
            "exec wine cmd /c 'chcp 437 & " + plovnt + " h & chcp'", "/dev/null"}, console);
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        std::string shown;   // without the console's escapes
        for (size_t i = 0; i < r.out.size(); ++i) {
            if (r.out[i] == '\x1b') {
                ++i;
                if (i < r.out.size() && r.out[i] == '[') ++i;
                while (i < r.out.size() && !isalpha(static_cast<unsigned char>(r.out[i]))) ++i;
                continue;
            }
            shown += r.out[i];
        }
        EXPECT_NE(shown.find("PLOV/NT 0.15 alpha"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Syntax: plov command [switches]") != std::string::npos, !russian) << shown;
        // The last line is chcp's ("Active code page: 437", in the user's language).
        const size_t last = shown.rfind(": ");
        ASSERT_NE(last, std::string::npos) << shown;
        EXPECT_EQ(shown.substr(last + 2, 3), "437") << shown;
    }
    RunOptions russian;
    russian.setEnv = {{"LC_ALL", "ru_RU"}};
    const RunResult redirected = runIn(dir.path(), {testing_support::plovPath(), "h"}, russian);
    EXPECT_NE(redirected.out.find("\x91\xa8\xad\xe2\xa0\xaa\xe1\xa8\xe1: plov"), std::string::npos)
        << redirected.out;
    RunOptions english;
    english.setEnv = {{"LC_ALL", "C"}};
    const RunResult plain = runIn(dir.path(), {testing_support::plovPath(), "h"}, english);
    EXPECT_NE(plain.out.find("Syntax: plov command [switches] archive"), std::string::npos)
        << plain.out;
    // -? and --help are plovnt's help too (/? as well, which the launcher of these tests would
    // take for a host path); --version its banner line alone.
    for (const char* asked : {"-?", "--help"}) {
        const RunResult r = runIn(dir.path(), {testing_support::plovPath(), asked}, english);
        EXPECT_EQ(r.exitCode, 0) << asked;
        EXPECT_EQ(r.out, plain.out) << asked;
    }
    const RunResult version = runIn(dir.path(), {testing_support::plovPath(), "--version"}, english);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.substr(0, 28), "PLOV/NT 0.15 alpha, Apr 7 19");
    EXPECT_LE(version.out.size(), 37u) << version.out;
}

// The framed window's console cells, read back (ReadConsoleOutputW) by the unit tests of the
// console back end: run on a terminal, since wine gives a process without one a console whose
// screen buffer cannot be opened.
TEST(NtProgram, TheWindowsConsoleCellsAreReadBackOnAConsole) {
    SKIP_UNLESS_NT_PROGRAMS();
    if (!havePeer("script")) GTEST_SKIP() << "no script program";
    TempDir dir;
    const std::string out = dir / "out.txt";
    const RunResult r = runIn(dir.path(), {"script", "-qec",
        "exec wine '" + ntFolder() + "/unit_tests.exe' --gtest_filter='ConsoleScreen.*' > '" + out + "' 2>&1",
        "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << describe(r) << readFile(out);
    const std::string text = readFile(out);
    EXPECT_NE(text.find("[  PASSED  ] 2 tests."), std::string::npos) << text;
    EXPECT_EQ(text.find("SKIPPED"), std::string::npos) << text;
}

// plovnt -ti on a console: the window is drawn (wine shows the console's cells on its terminal)
// and the run writes the archive it writes without it.
TEST(NtProgram, AFramedRunOnTheConsoleWritesTheSameArchive) {
    SKIP_UNLESS_NT_PROGRAMS();
    if (!havePeer("script")) GTEST_SKIP() << "no script program";
    TempDir dir;
    writeFile(dir / "a.txt", sampleText(200000, 1));
    writeFile(dir / "b.txt", "small");
    RunOptions utf8;
    utf8.setEnv = {{"LANG", "C.UTF-8"}};
    const RunResult r = runIn(dir.path(), {"script", "-qec",
        "exec wine '" + testing_support::plovPath() + "' a -ti framed.arj a.txt b.txt", "/dev/null"}, utf8);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find(" PLOV "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Total: 200,005"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Adding    a.txt"), std::string::npos) << r.out;   // no console line
    ASSERT_EQ(plov(dir.path(), {"a", "plain.arj", "a.txt", "b.txt"}).exitCode, 0);
    const Layout framed = readArchive(dir / "framed.arj"), plain = readArchive(dir / "plain.arj");
    ASSERT_EQ(framed.error, "");
    ASSERT_EQ(entryNames(framed), entryNames(plain));
    for (const std::string& name : entryNames(plain))
        EXPECT_EQ(findEntry(framed, name)->packedSize, findEntry(plain, name)->packedSize) << name;
}

// A move deletes every file it archived or found archived already (kept), each only when it is
// still the file the run selected: the search gives each file's identity and version.
TEST(NtProgram, MoveDeletesWhatItAddedAndWhatItKept) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    writeFile(dir / "kept.txt", "kept");
    ASSERT_EQ(plov(dir.path(), {"a", "arch.arj", "kept.txt"}).exitCode, 0);
    writeFile(dir / "new.txt", "new");
    const RunResult r = plov(dir.path(), {"m", "-u", "arch.arj", "kept.txt", "new.txt"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(testing_support::listTree(dir.path()), std::vector<std::string>{"arch.arj"});
    EXPECT_EQ(entryNames(readArchive(dir / "arch.arj")), (std::vector<std::string>{"kept.txt", "new.txt"}));
}

// A file the Windows build cannot read as a file (here a host FIFO, which wine lists as one,
// and which opens as no disk file): named with the reason and left out, the rest archived and
// moved, exit 1; an old entry of that name stays as it was.
TEST(NtProgram, AFileThatCannotBeReadIsNamedAndLeftOut) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    writeFile(dir / "b.txt", "the old b\n");
    ASSERT_EQ(plov(dir.path(), {"a", "arch.arj", "b.txt"}).exitCode, 0);
    ASSERT_EQ(unlink((dir / "b.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "b.txt").c_str(), 0644), 0);
    writeFile(dir / "a.txt", "a\n");
    writeFile(dir / "c.txt", "c\n");
    RunOptions bounded;
    bounded.timeoutSeconds = 60;   // a read of the FIFO would never end
    const RunResult r = plov(dir.path(), {"m", "arch.arj", "*.txt"}, bounded);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_NE(r.out.find("Can't open b.txt: not a regular file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
    const Layout now = readArchive(dir / "arch.arj");
    EXPECT_EQ(now.error, "");
    EXPECT_EQ(entryNames(now), (std::vector<std::string>{"b.txt", "a.txt", "c.txt"}));
    const arj_format::Block* b = findEntry(now, "b.txt");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->data, "the old b\n");
    EXPECT_EQ(testing_support::listTree(dir.path()), (std::vector<std::string>{"arch.arj", "b.txt"}));
}

// plovnt.exe copied alone into a folder: a command for the external program says in one line
// that the program is missing and where it was looked for, exit code 6.
TEST(NtProgram, AloneWithoutTheExtractorSaysWhatIsMissing) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    writeFile(dir / "alone/plovnt.exe", readFile(testing_support::plovPath()));
    RunOptions options;
    options.cwd = dir.path();
    const RunResult r = testing_support::run({"wine", dir / "alone/plovnt.exe", "l", "x.arj"}, options);
    EXPECT_EQ(r.exitCode, 6) << describe(r);
    std::string out = r.out;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, "plovnt l needs ARJJ.EXE, which was found neither beside plovnt nor on PATH\n");
}

// A name with a drive stores relative whatever separator follows the drive.
TEST(NtProgram, ADriveFollowedByASlashStoresARelativeName) {
    SKIP_UNLESS_NT_PROGRAMS();
    TempDir dir;
    writeFile(dir / "abs/f.txt", "f");
    writeFile(dir / "abs/g.txt", "g");
    const std::string slashes = "Z:" + dir / "abs/f.txt";
    const std::string backslashes = windowsPath(dir / "abs/g.txt");
    const RunResult r = plov(dir.path(), {"a", "arch.arj", slashes, backslashes});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const std::string relative = dir.path().substr(1) + "/abs/";
    EXPECT_EQ(entryNames(readArchive(dir / "arch.arj")), (std::vector<std::string>{relative + "f.txt", relative + "g.txt"}));
}

}  // namespace
