// tests/support/test_support.h - real files in temporary directories and real programs run
// as child processes, for the unit and program tests.
#pragma once

#include <unistd.h>

#include "profile.h"

#ifdef _WIN32
#include <cerrno>
#include <cstdlib>
#endif

#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
// The few POSIX calls the unit tests make, for the build that runs them on Windows: the
// environment has its own calls there; links and FIFOs are not made (such tests skip).
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
inline int symlink(const char*, const char*) { errno = ENOSYS; return -1; }
inline int mkfifo(const char*, int) { errno = ENOSYS; return -1; }
int truncateTo(const char* path, long long size);   // the runtime's truncate takes 32 bits
#define truncate truncateTo
#define SKIP_WITHOUT_POSIX_FILES() GTEST_SKIP() << "symbolic links and FIFOs are made on POSIX only"
// A death test here starts the test over in a new process: one whose statement relies on the
// state that the test built before it (as a forked child inherits it) is skipped.
#define SKIP_WITHOUT_FORK() GTEST_SKIP() << "the death test needs the state of a forked child"
#else
#define SKIP_WITHOUT_POSIX_FILES() static_cast<void>(0)
#define SKIP_WITHOUT_FORK() static_cast<void>(0)
#endif

// A test of what belongs to the POSIX build alone (names that differ only in letter case,
// '/' as an absolute path rather than a switch, Unix access modes): the other builds skip it.
#define SKIP_UNLESS_POSIX_BUILD(why) \
    if (profile::pathRules != profile::PathRules::posix) GTEST_SKIP() << "POSIX build only: " << why

// A program test of what the POSIX build alone does: skipped for programs run through a
// launcher (the Windows build).
#define SKIP_UNLESS_POSIX_PROGRAM(why) \
    if (testing_support::programsRunThroughLauncher()) GTEST_SKIP() << "POSIX programs only: " << why

namespace testing_support {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);  // creates parent directories
std::string readFile(const std::string& path);                       // throws when it cannot
bool fileExists(const std::string& path);
void makeDirectories(const std::string& path);
void removeTree(const std::string& path);
std::vector<std::string> listTree(const std::string& root);         // relative paths, sorted

struct RunResult {
    int exitCode = -1;       // -1 when killed by a signal
    int signal = 0;          // the signal that ended it, or 0
    std::string out;         // standard output, byte for byte
    std::string err;         // standard error
};

struct RunOptions {
    std::string cwd;                                  // empty: the current directory
    std::map<std::string, std::string> setEnv;        // added or replaced
    std::vector<std::string> unsetEnv;                // removed
    bool clearEnv = false;                            // start from PATH, HOME and LANG only
    std::string input;                                // written to standard input
    double timeoutSeconds = 120;                      // then SIGKILL
    bool terminal = false;                            // standard output on a pseudo-terminal
    // The DOS build (PLOV_DOS_PROGRAMS) only: a floppy disk image (makeFloppyImage) mounted as
    // drive A:, the current one of the runs. DOSBox keeps to the space of a disk image, not to
    // that of a host directory.
    std::string dosFloppy;
    // And the volume label of drive C:.
    std::string dosLabel;
};

// Runs argv[0] (searched along PATH when it holds no '/') without a shell.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Several runs of the programs under test in the one directory options.cwd, one after the
// other, each result in its place. For the DOS build all of them share one start of DOSBox
// (which costs about a second); elsewhere it is run() for each.
std::vector<RunResult> runSeveral(const std::vector<std::vector<std::string>>& commands,
                                  const RunOptions& options = {});

// A 1.44 MB FAT12 floppy disk image holding files (8.3 names, in its root directory), and the
// files such an image holds (in upper case), for runs of the DOS build on a small disk.
std::string makeFloppyImage(const std::map<std::string, std::string>& files);
std::map<std::string, std::string> filesOfFloppyImage(const std::string& image);

// Path of a program on PATH, or empty.
std::string findOnPath(const std::string& name);

// The programs under test, from the build tree.
std::string plovPath();
std::string arjjPath();    // empty while the companion is not built
// True when they are another build, started through a launcher (the Windows build under wine,
// the DOS build under DOSBox): host paths in their arguments and output are translated.
bool programsRunThroughLauncher();
// True when they are the DOS build (PLOV_DOS_PROGRAMS: the folder of PLOV386.EXE and ARJJ.EXE),
// run in DOSBox: the temporary directory that holds the run's directory is drive C: (names
// 8.3, created in upper case), the programs' folder drive D: and on PATH. Only standard output
// is seen: what a DOS program writes to handle 2 goes to DOSBox's screen, which no one reads,
// so RunResult::err stays empty. The environment of a run is what options.setEnv sets.
bool programsRunInDosBox();

// Deterministic pseudo-random bytes.
std::string randomBytes(size_t size, unsigned seed);
// Compressible text-like bytes.
std::string sampleText(size_t size, unsigned seed);

}  // namespace testing_support

// A fatal stop in a child process: its code, and its message matched on the joined output
// (messages go to standard output; the death test reads the error stream).
#define EXPECT_FATAL_STOP(statement, code, regex)                                         \
    EXPECT_EXIT(                                                                          \
        {                                                                                 \
            dup2(2, 1);                                                                   \
            statement;                                                                    \
        },                                                                                \
        testing::ExitedWithCode(code), regex)
