// tests/dos_program_test.cpp - what the DOS build does, run in DOSBox: the same compressed bytes
// as the POSIX build, the commands that write archives checked by the host's archivers, DOS
// archives from the wild updated, the hand-off by EXEC, a full disk, a processor exception, an
// exhausted memory and breaks, each leaving the archive as it was. Skipped unless the program
// tests run the DOS build (PLOV_DOS_PROGRAMS). Each test starts DOSBox once or twice, with
// every run of a step in one start (runSeveral). Names are 8.3 and in upper case, as DOS
// writes them; only standard output is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::listTree;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::runSeveral;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

#define SKIP_UNLESS_DOS_PROGRAMS() \
    if (!testing_support::programsRunInDosBox()) GTEST_SKIP() << "tests of the DOS build (PLOV_DOS_PROGRAMS)"

const std::string HOST_PLOV = PLOV_BIN;
const std::string HOST_ARJJ = PLOV_BINARY_DIR "/arjj";

using Command = std::vector<std::string>;

// A command of PLOV386.EXE (or ARJJ.EXE) with its arguments.
Command dosPlov(const std::vector<std::string>& args) {
    Command c{testing_support::plovPath()};
    c.insert(c.end(), args.begin(), args.end());
    return c;
}

Command dosArjj(const std::vector<std::string>& args) {
    Command c{testing_support::arjjPath()};
    c.insert(c.end(), args.begin(), args.end());
    return c;
}

std::vector<RunResult> inDos(const std::string& cwd, const std::vector<Command>& commands,
                             RunOptions options = {}) {
    options.cwd = cwd;
    options.clearEnv = true;
    return runSeveral(commands, options);
}

// The host's archivers accept the archive: arjj (the POSIX build), arj and 7-Zip, where
// installed, test every entry.
void expectHostsAccept(const std::string& archive, const std::string& password = "") {
    SCOPED_TRACE(archive);
    std::vector<std::string> arjj = {HOST_ARJJ, "t", archive};
    if (!password.empty()) arjj.push_back("-g" + password);
    const RunResult own = runIn(TempDir().path(), arjj);
    EXPECT_EQ(own.exitCode, 0) << describe(own);
    if (havePeer("arj")) {
        std::vector<std::string> arj = {"arj", "t", archive, "-y"};
        if (!password.empty()) arj.push_back("-g" + password);
        const RunResult r = runIn(TempDir().path(), arj);
        EXPECT_EQ(r.exitCode, 0) << describe(r);
    }
    if (havePeer("7z") && password.empty()) {
        const RunResult r = runIn(TempDir().path(), {"7z", "t", archive});
        EXPECT_EQ(r.exitCode, 0) << describe(r);
    }
}

// The names and bytes of two sets of files are the same (the bytes are not printed).
void expectSameFiles(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
    std::vector<std::string> gotNames, wantNames;
    for (const auto& [name, bytes] : got) gotNames.push_back(name);
    for (const auto& [name, bytes] : want) wantNames.push_back(name);
    ASSERT_EQ(gotNames, wantNames);
    for (const auto& [name, bytes] : want) EXPECT_TRUE(got.at(name) == bytes) << "contents of " << name;
}

// The bytes of each entry as the host's arjj extracts them.
std::map<std::string, std::string> extracted(const std::string& archive, const std::string& password = "") {
    TempDir out;
    std::vector<std::string> argv = {HOST_ARJJ, "x", "-y", archive, out.path() + "/"};
    if (!password.empty()) argv.push_back("-g" + password);
    const RunResult r = runIn(out.path(), argv);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    std::map<std::string, std::string> files;
    for (const std::string& name : listTree(out.path()))
        if (name.back() != '/') files[name] = readFile(out / name);
    return files;
}

// The same files, the same switches: the POSIX build and PLOV386.EXE write the same entry data,
// method and sizes at every level, with -md, -t1 and -t9; the DOS build's headers say host 0 (DOS)
// and hold the names in upper case.
TEST(DosProgram, SameCompressedBytesAsThePosixBuildAtEveryLevel) {
    SKIP_UNLESS_DOS_PROGRAMS();
    TempDir dir;
    const std::string work = dir / "WORK";
    writeFile(work + "/TEXT.TXT", sampleText(200000, 1));
    writeFile(work + "/RANDOM.BIN", randomBytes(50000, 2));
    writeFile(work + "/MIXED.DAT", sampleText(40000, 3) + randomBytes(20000, 4) + sampleText(60000, 5));
    writeFile(work + "/CRLF.TXT", "one\r\ntwo\r\n\x1a" "after");
    writeFile(work + "/WAVE.WAV", wave(30000));
    const std::vector<std::vector<std::string>> switchSets = {
        {"-m1"}, {"-m2"}, {"-m3"}, {"-m4"}, {"-m0"}, {"-mp1"}, {"-mp5"}, {"-mp9"}, {"-mp10"}, {"-md"},
        {"-t1", "-mp3"}, {"-t9", "-mp7"},
    };
    std::vector<Command> commands;
    for (size_t i = 0; i < switchSets.size(); ++i) {
        Command posix = {HOST_PLOV, "a", "-y"};
        posix.insert(posix.end(), switchSets[i].begin(), switchSets[i].end());
        posix.insert(posix.end(), {dir / ("P" + std::to_string(i) + ".ARJ"), "*.*"});
        ASSERT_EQ(runIn(work, posix).exitCode, 0);
        Command dos = dosPlov({"a", "-y"});
        dos.insert(dos.end(), switchSets[i].begin(), switchSets[i].end());
        dos.insert(dos.end(), {dir / ("D" + std::to_string(i) + ".ARJ"), "*.*"});
        commands.push_back(dos);
    }
    const std::vector<RunResult> results = inDos(work, commands);
    for (size_t i = 0; i < switchSets.size(); ++i) {
        SCOPED_TRACE(switchSets[i][0]);
        ASSERT_EQ(results[i].exitCode, 0) << describe(results[i]);
        expectSameEntries(readArchive(dir / ("P" + std::to_string(i) + ".ARJ")),
                          readArchive(dir / ("D" + std::to_string(i) + ".ARJ")), 0);
    }
}

// The commands that write archives, in two starts of DOSBox with the files changed in between:
// a creates, -r recurses, -x excludes, -g garbles, m moves (the file goes), then f freshens only
// what the archive holds and u also adds what is new. The host's archivers read every archive,
// and so does ARJJ.EXE (-md: distances that arj and 7-Zip decode).
TEST(DosProgram, CreateAddMoveFreshenAndUpdateGiveArchivesTheHostsRead) {
    SKIP_UNLESS_DOS_PROGRAMS();
    TempDir dir;
    const std::string work = dir / "WORK";
    const std::string text = sampleText(30000, 7), data = randomBytes(5000, 8) + sampleText(9000, 9);
    writeFile(work + "/TEXT.TXT", text);
    writeFile(work + "/DATA.BIN", data);
    writeFile(work + "/SUB/DEEP.TXT", "deep\n");
    writeFile(work + "/SUB/SKIP.TMP", "left out");
    writeFile(work + "/MOVE.ME", "moved\n");
    for (const char* name : {"TEXT.TXT", "DATA.BIN", "SUB/DEEP.TXT", "SUB/SKIP.TMP", "MOVE.ME"})
        setModified(work + "/" + name, 1600000000);
    const std::vector<RunResult> first = inDos(work, {
        dosPlov({"a", "-md", "A.ARJ", "TEXT.TXT"}),
        dosPlov({"a", "-md", "-r", "-x*.TMP", "A.ARJ", "*.*"}),
        dosPlov({"a", "-md", "-gSECRET", "G.ARJ", "TEXT.TXT", "DATA.BIN"}),
        dosPlov({"m", "-md", "M.ARJ", "MOVE.ME"}),
    });
    for (const RunResult& r : first) EXPECT_EQ(r.exitCode, 0) << describe(r);
    const std::map<std::string, std::string> all = {
        {"DATA.BIN", data}, {"MOVE.ME", "moved\n"}, {"SUB/DEEP.TXT", "deep\n"}, {"TEXT.TXT", text}};
    expectSameFiles(extracted(work + "/A.ARJ"), all);
    expectSameFiles(extracted(work + "/G.ARJ", "SECRET"), {{"DATA.BIN", data}, {"TEXT.TXT", text}});
    expectSameFiles(extracted(work + "/M.ARJ"), {{"MOVE.ME", "moved\n"}});
    EXPECT_FALSE(testing_support::fileExists(work + "/MOVE.ME"));
    expectHostsAccept(work + "/A.ARJ");
    expectHostsAccept(work + "/G.ARJ", "SECRET");
    const Layout garbled = readArchive(work + "/G.ARJ");
    for (const Block& e : garbled.entries) EXPECT_EQ(e.flags & 0x01, 0x01u) << e.name;

    // TEXT.TXT changes and NEW.TXT appears: f replaces the one, u also adds the other.
    writeFile(work + "/TEXT.TXT", "changed\n");
    setModified(work + "/TEXT.TXT", 1700000000);
    writeFile(work + "/NEW.TXT", "new\n");
    setModified(work + "/NEW.TXT", 1700000000);
    writeFile(work + "/U.ARJ", readFile(work + "/A.ARJ"));
    const std::vector<RunResult> second = inDos(work, {
        dosPlov({"f", "-md", "-r", "-x*.TMP", "-x*.ARJ", "A.ARJ"}),
        dosPlov({"u", "-md", "-r", "-x*.TMP", "-x*.ARJ", "U.ARJ"}),
        dosArjj({"t", "U.ARJ"}),
        dosArjj({"x", "-y", "U.ARJ", dir / "OUT/"}),
    });
    for (const RunResult& r : second) EXPECT_EQ(r.exitCode, 0) << describe(r);
    std::map<std::string, std::string> freshened = all;
    freshened["TEXT.TXT"] = "changed\n";
    expectSameFiles(extracted(work + "/A.ARJ"), freshened);
    freshened["NEW.TXT"] = "new\n";
    expectSameFiles(extracted(work + "/U.ARJ"), freshened);
    std::map<std::string, std::string> byDos;
    for (const std::string& name : listTree(dir / "OUT"))
        if (name.back() != '/') byDos[name] = readFile(dir / ("OUT/" + name));
    expectSameFiles(byDos, freshened);
    expectHostsAccept(work + "/U.ARJ");
    EXPECT_EQ(tempArchivesIn(work), std::vector<std::string>{});
}

// An archive written by ARJ for DOS (with an archive comment) takes a new file: its old entries
// go over byte for byte, the comment stays, and the host's archivers test the result.
TEST(DosProgram, DosArchivesFromTheWildAreUpdated) {
    SKIP_UNLESS_DOS_PROGRAMS();
    const std::string source = PLOV_SOURCE_DIR "/../shared/realworld/ARJCMNT.ARJ";
    if (!testing_support::fileExists(source)) GTEST_SKIP() << "no " << source;
    TempDir dir;
    writeFile(dir / "ARJCMNT.ARJ", readFile(source));
    writeFile(dir / "ADDED.TXT", sampleText(5000, 3));
    const Layout before = readArchive(dir / "ARJCMNT.ARJ");
    ASSERT_EQ(before.error, "");
    const RunResult r = inDos(dir.path(), {dosPlov({"a", "ARJCMNT.ARJ", "ADDED.TXT"})})[0];
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Layout after = readArchive(dir / "ARJCMNT.ARJ");
    ASSERT_EQ(after.error, "");
    EXPECT_EQ(after.main.comment, before.main.comment);
    ASSERT_EQ(after.entries.size(), before.entries.size() + 1);
    for (size_t i = 0; i < before.entries.size(); ++i) {
        EXPECT_EQ(after.entries[i].name, before.entries[i].name);
        EXPECT_TRUE(after.entries[i].data == before.entries[i].data) << before.entries[i].name;
    }
    EXPECT_EQ(after.entries.back().name, "ADDED.TXT");
    EXPECT_EQ(after.entries.back().hostOs, 0u);
    expectHostsAccept(dir / "ARJCMNT.ARJ");
}

// What plov386 does not do itself goes to ARJJ.EXE, found beside it, started by EXEC with the
// run's arguments; the run ends with its exit code. -ma names another program: the small DOS
// program here, which shows its command tail and ends with the number it holds.
TEST(DosProgram, HandOffRunsTheExternalProgramAndTakesItsExitCode) {
    SKIP_UNLESS_DOS_PROGRAMS();
#ifndef DOS_PROBE_COM
    GTEST_SKIP() << "nasm is not installed";
#else
    TempDir dir;
    writeFile(dir / "FILE.TXT", "handed off\n");
    writeFile(dir / "PROBE.COM", readFile(DOS_PROBE_COM));
    ASSERT_EQ(runIn(dir.path(), {HOST_PLOV, "a", dir / "A.ARJ", "FILE.TXT"}).exitCode, 0);
    writeFile(dir / "BAD.ARJ", readFile(dir / "A.ARJ"));
    std::string bad = readFile(dir / "BAD.ARJ");
    bad[bad.size() - 8] = char(bad[bad.size() - 8] ^ 0xFF);   // the data of FILE.TXT: a CRC error
    writeFile(dir / "BAD.ARJ", bad);
    const std::vector<RunResult> r = inDos(dir.path(), {
        dosPlov({"l", "A.ARJ"}),
        dosPlov({"t", "BAD.ARJ"}),
        dosPlov({"x", "-maC:\\PROBE.COM", "X42.ARJ", "two words"}),
    });
    EXPECT_EQ(r[0].exitCode, 0) << describe(r[0]);
    EXPECT_NE(r[0].out.find("FILE.TXT"), std::string::npos) << describe(r[0]);
    EXPECT_NE(r[1].exitCode, 0) << describe(r[1]);
    EXPECT_EQ(r[2].exitCode, 42) << describe(r[2]);
    EXPECT_NE(r[2].out.find("x -maC:\\PROBE.COM X42.ARJ \"two words\""), std::string::npos) << describe(r[2]);
#endif
}

// A disk that fills up (a floppy disk image: DOSBox keeps to its space): the update fails with
// the write error, the old archive is as it was and no temporary archive is left on the disk.
TEST(DosProgram, AFullDiskLeavesTheArchiveAsItWas) {
    SKIP_UNLESS_DOS_PROGRAMS();
    TempDir dir;
    const std::string small = sampleText(3000, 1);
    writeFile(dir / "SMALL.TXT", small);
    ASSERT_EQ(runIn(dir.path(), {HOST_PLOV, "a", dir / "A.ARJ", "SMALL.TXT"}).exitCode, 0);
    const std::string archive = readFile(dir / "A.ARJ");
    const std::string big = randomBytes(900000, 5);   // stored: the archive would need 1.8 MB
    writeFile(dir / "DISK.IMG", testing_support::makeFloppyImage({{"A.ARJ", archive}, {"BIG.BIN", big}}));
    RunOptions options;
    options.dosFloppy = dir / "DISK.IMG";
    const RunResult r = inDos(dir.path(), {dosPlov({"a", "A.ARJ", "BIG.BIN"})}, options)[0];
    EXPECT_EQ(r.exitCode, 5) << describe(r);
    EXPECT_NE(r.out.find("Disk full"), std::string::npos) << describe(r);
    const std::map<std::string, std::string> disk = testing_support::filesOfFloppyImage(dir / "DISK.IMG");
    EXPECT_EQ(disk.size(), 2u);
    ASSERT_EQ(disk.count("A.ARJ"), 1u);
    EXPECT_TRUE(disk.at("A.ARJ") == archive);
    EXPECT_TRUE(disk.at("BIG.BIN") == big);
}

// -$ stores the volume label of the disk (here drive C:'s "PLOVDISK"), which the DOS search
// reports: a header-only entry of file type 4, with no line on the console. -$C names the drive.
TEST(DosProgram, TheVolumeLabelIsStored) {
    SKIP_UNLESS_DOS_PROGRAMS();
    TempDir dir;
    writeFile(dir / "FILE.TXT", "labelled\n");
    RunOptions options;
    options.dosLabel = "PLOVDISK";
    const std::vector<RunResult> r = inDos(dir.path(), {dosPlov({"a", "-$", "A.ARJ", "FILE.TXT"}),
                                                        dosPlov({"a", "-$C", "B.ARJ", "FILE.TXT"})}, options);
    ASSERT_EQ(r[0].exitCode, 0) << describe(r[0]);
    EXPECT_EQ(r[0].out.find("PLOVDISK"), std::string::npos) << describe(r[0]);
    ASSERT_EQ(r[1].exitCode, 0) << describe(r[1]);
    const Layout named = readArchive(dir / "B.ARJ");
    ASSERT_EQ(named.entries.size(), 2u);
    EXPECT_EQ(named.entries[1].name, "PLOVDISK");
    const Layout layout = readArchive(dir / "A.ARJ");
    ASSERT_EQ(layout.error, "");
    ASSERT_EQ(layout.entries.size(), 2u);
    EXPECT_EQ(layout.entries[0].name, "FILE.TXT");
    EXPECT_EQ(layout.entries[1].name, "PLOVDISK");
    EXPECT_EQ(layout.entries[1].fileType, 4u);
    expectHostsAccept(dir / "A.ARJ");
}

// A processor exception (the test hook's invalid instruction) ends the run through the loader
// with its message; memory too small for the run (the loader's PLOV386_XMS) ends it with error 8.
// Either way the old archive is as it was.
TEST(DosProgram, AProcessorExceptionAndExhaustedMemoryLeaveTheArchiveAsItWas) {
    SKIP_UNLESS_DOS_PROGRAMS();
    TempDir dir;
    writeFile(dir / "SMALL.TXT", "small\n");
    ASSERT_EQ(runIn(dir.path(), {HOST_PLOV, "a", dir / "A.ARJ", "SMALL.TXT"}).exitCode, 0);
    const std::string archive = readFile(dir / "A.ARJ");
    writeFile(dir / "BIG.TXT", sampleText(400000, 2));
    RunOptions fault;
    fault.setEnv = {{"PLOV_TEST_BREAK", "UD@30"}};
    const RunResult crashed = inDos(dir.path(), {dosPlov({"a", "A.ARJ", "BIG.TXT"})}, fault)[0];
    EXPECT_EQ(crashed.exitCode, 2) << describe(crashed);
    EXPECT_NE(crashed.out.find("processor exception 06h"), std::string::npos) << describe(crashed);
    EXPECT_TRUE(readFile(dir / "A.ARJ") == archive);
    for (const std::string& name : tempArchivesIn(dir.path())) std::remove((dir / name).c_str());
    RunOptions small;
    small.setEnv = {{"PLOV386_XMS", "1024"}};
    const RunResult starved = inDos(dir.path(), {dosPlov({"a", "-mp10", "A.ARJ", "BIG.TXT"})}, small)[0];
    EXPECT_EQ(starved.exitCode, 8) << describe(starved);
    EXPECT_NE(starved.out.find("Memory exhausted"), std::string::npos) << describe(starved);
    EXPECT_TRUE(readFile(dir / "A.ARJ") == archive);
    EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
}

// Breaks as plumbing (DOSBox raises none itself): the test hook raises INT 23h and INT 1Bh
// through the loader's gate, puts a Ctrl+C into the BIOS keyboard buffer, or sets the BIOS
// break flag, in the middle of an update. Each ends the run with "Break signaled!" and error 2,
// the old archive as it was and no temporary archive left; an extraction leaves no partial file.
TEST(DosProgram, BreaksEndTheRunAndLeaveTheArchiveAsItWas) {
    SKIP_UNLESS_DOS_PROGRAMS();
    TempDir dir;
    writeFile(dir / "SMALL.TXT", "small\n");
    ASSERT_EQ(runIn(dir.path(), {HOST_PLOV, "a", dir / "A.ARJ", "SMALL.TXT"}).exitCode, 0);
    const std::string archive = readFile(dir / "A.ARJ");
    writeFile(dir / "BIG.TXT", sampleText(400000, 2));
    for (const char* kind : {"23@30", "1B@30", "KB@30", "BF@30"}) {
        SCOPED_TRACE(kind);
        RunOptions options;
        options.setEnv = {{"PLOV_TEST_BREAK", kind}};
        const RunResult r = inDos(dir.path(), {dosPlov({"a", "A.ARJ", "BIG.TXT"})}, options)[0];
        EXPECT_EQ(r.exitCode, 2) << describe(r);
        EXPECT_NE(r.out.find("Break signaled!"), std::string::npos) << describe(r);
        EXPECT_TRUE(readFile(dir / "A.ARJ") == archive);
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    }
    // ARJJ.EXE stops at once (its cleanup runs from the poll): no partial file in the destination.
    writeFile(dir / "STORED.BIN", randomBytes(1000000, 3));
    ASSERT_EQ(runIn(dir.path(), {HOST_PLOV, "a", dir / "B.ARJ", "STORED.BIN"}).exitCode, 0);
    RunOptions options;
    options.setEnv = {{"PLOV_TEST_BREAK", "23@20"}};
    const RunResult r = inDos(dir.path(), {dosArjj({"x", "B.ARJ", dir / "OUT/"})}, options)[0];
    EXPECT_EQ(r.exitCode, 2) << describe(r);
    EXPECT_NE(r.out.find("Break signaled!"), std::string::npos) << describe(r);
    EXPECT_EQ(listTree(dir / "OUT"), std::vector<std::string>{});
}

// The banner and the help screen are plov386's.
TEST(DosProgram, BannerAndHelpArePlov386s) {
    SKIP_UNLESS_DOS_PROGRAMS();
    TempDir dir;
    const RunResult r = inDos(dir.path(), {dosPlov({"h"})})[0];
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out.rfind("PLOV-386p 0.15 alpha, Apr 7 1995\n", 0), 0u) << describe(r);
    EXPECT_NE(r.out.find("-tiv"), std::string::npos) << describe(r);
}

}  // namespace
