// tests/archive_checks.h - shared by the end-to-end archive tests: running plov and the other
// archivers of the format, comparing extracted trees, reading the blocks of an ARJ file, and
// signalling a run in the middle of its work.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

namespace archive_checks {

using testing_support::RunOptions;
using testing_support::RunResult;

// Inputs whose archives the size table and the level tests follow: a wave of 8-bit samples
// (what -t9 is for), text with CR LF line ends and a Ctrl-Z (what -t1 changes), and repeats at
// distances up to 60000, some beyond what -md lets a match reach back.
inline std::string wave(size_t size) {
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        const int phase = int(i % 240);
        const int triangle = phase < 120 ? phase : 240 - phase;
        s += char(128 + triangle - 60 + int(i / 997 % 7));
    }
    return s;
}

inline std::string dosText(size_t size, unsigned seed) {
    std::string s;
    for (char c : testing_support::sampleText(size, seed)) {
        if (c == '\n') s += '\r';
        s += c;
    }
    return s + "\x1a";
}

inline std::string farRepeats() {
    const std::string unit = testing_support::randomBytes(3000, 21);
    std::string s;
    for (unsigned i = 0; i < 24; ++i)
        s += unit.substr(0, 1000 + 80 * i) + testing_support::sampleText(1500, 30 + i);
    return s;
}

// Every program runs with a clean environment, so that PLOV_SW or ARJ_SW of the person
// running the tests cannot change a switch.
inline RunResult runIn(const std::string& cwd, std::vector<std::string> argv,
                       RunOptions options = {}) {
    options.cwd = cwd;
    options.clearEnv = true;
    return testing_support::run(argv, options);
}

inline RunResult plov(const std::string& cwd, const std::vector<std::string>& args,
                      RunOptions options = {}) {
    std::vector<std::string> argv{testing_support::plovPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runIn(cwd, argv, options);
}

inline bool havePeer(const std::string& name) {
    return !testing_support::findOnPath(name).empty();
}

// Checks that another build wrote the entries of `made` as this one wrote those of `ours`: the
// same names, methods, versions, types, sizes, CRCs and compressed bytes, in headers of host
// hostOs with the DOS archive bit as their mode.
inline void expectSameEntries(const arj_format::Layout& ours, const arj_format::Layout& made,
                              unsigned hostOs) {
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(made.error, "");
    std::vector<std::string> names = arj_format::entryNames(ours);
    std::vector<std::string> madeNames = arj_format::entryNames(made);
    std::sort(names.begin(), names.end());   // each in its directory's order
    std::sort(madeNames.begin(), madeNames.end());
    ASSERT_EQ(names, madeNames);
    EXPECT_EQ(made.main.hostOs, hostOs);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const arj_format::Block* x = arj_format::findEntry(ours, name);
        const arj_format::Block* y = arj_format::findEntry(made, name);
        EXPECT_EQ(y->hostOs, hostOs);
        EXPECT_EQ(y->accessMode & 0x20, 0x20u);   // the DOS archive bit, not a Unix mode
        EXPECT_EQ(x->method, y->method);
        EXPECT_EQ(x->minVersion, y->minVersion);
        EXPECT_EQ(x->fileType, y->fileType);
        EXPECT_EQ(x->unpackedSize, y->unpackedSize);
        EXPECT_EQ(x->fileCrc, y->fileCrc);
        EXPECT_EQ(x->packedSize, y->packedSize);
        EXPECT_TRUE(x->data == y->data);
    }
}

inline std::string describe(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
           "\n--- stdout\n" + r.out + "\n--- stderr\n" + r.err;
}

// Sets the modification time of a file, seconds since the epoch.
inline void setModified(const std::string& path, int64_t seconds) {
    utimbuf times{time_t(seconds), time_t(seconds)};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

inline int64_t modifiedOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_mtime);
}

// Names beginning with ARJTEMP.$ in dir: temporary archives left behind.
inline std::vector<std::string> tempArchivesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : testing_support::listTree(dir))
        if (name.rfind("ARJTEMP.$", 0) == 0 || name.find("/ARJTEMP.$") != std::string::npos)
            found.push_back(name);
    return found;
}

// Compares two trees: the same names (directories included) and the same bytes in each file.
inline void expectSameTree(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> want = testing_support::listTree(expected);
    const std::vector<std::string> got = testing_support::listTree(actual);
    EXPECT_EQ(want, got) << "trees " << expected << " and " << actual;
    for (const std::string& name : want) {
        if (name.back() == '/') continue;
        if (!testing_support::fileExists(actual + "/" + name)) continue;
        EXPECT_TRUE(testing_support::readFile(expected + "/" + name) ==
                    testing_support::readFile(actual + "/" + name))
            << "contents of " << name;
    }
}

// --- the blocks of an ARJ file, read independently of the program under test -------------
// (tests/support/arj_format.h; here for the tests that take everything from this namespace)

using arj_format::Block;
using arj_format::entryNames;
using arj_format::findEntry;
using arj_format::Layout;
using arj_format::readLayout;

inline Layout readArchive(const std::string& path, size_t firstHeader = 0) {
    return readLayout(testing_support::readFile(path), firstHeader);
}

// --- a run that is stopped in the middle ---------------------------------------------------

struct SignalledRun {
    RunResult result;
    bool triggered = false;   // the trigger text was seen and the signal sent before the end
};

// Runs argv in cwd and sends sig once standard output holds `trigger` (a whole entry line
// has been printed, so the run is at work on that entry). Standard error is left alone.
// With ignoredAtStart the run starts with that signal ignored, as under nohup.
inline SignalledRun runAndSignal(const std::string& cwd, const std::vector<std::string>& argv,
                                 const std::string& trigger, int sig, double timeoutSeconds = 120,
                                 int ignoredAtStart = 0,
                                 const std::vector<std::string>& extraEnv = {}) {
    SignalledRun outcome;
    int outPipe[2];
    if (pipe(outPipe) != 0) return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, outPipe[1]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);
    std::string pathEntry = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin");
    std::vector<std::string> envCopy = extraEnv;   // NAME=value entries besides PATH
    std::vector<char*> envp{pathEntry.data()};
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The stop signals as a terminal session has them, whatever this process inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGHUP, SIGINT, SIGTERM})
        if (s != ignoredAtStart) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    if (ignoredAtStart) sigaction(ignoredAtStart, &ignore, &saved);   // inherited by the child
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, argp.data(), envp.data());
    if (ignoredAtStart) sigaction(ignoredAtStart, &saved, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(outPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        outcome.result.err = "cannot start " + argv[0];
        return outcome;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(long(timeoutSeconds * 1000));
    char buffer[4096];
    for (;;) {
        pollfd fd{outPipe[0], POLLIN, 0};
        const int ready = poll(&fd, 1, 100);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        const ssize_t r = read(outPipe[0], buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        outcome.result.out.append(buffer, size_t(r));
        if (!outcome.triggered && outcome.result.out.find(trigger) != std::string::npos) {
            outcome.triggered = true;
            kill(pid, sig);
        }
    }
    close(outPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) outcome.result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.result.signal = WTERMSIG(status);
    return outcome;
}

// --- a small file system that fills up -----------------------------------------------------

// A tmpfs of `bytes` mounted on a fresh directory for the life of the object; mounted() is
// false where mounting is not permitted (then the test skips).
class SmallDisk {
public:
    explicit SmallDisk(size_t bytes) {
        testing_support::makeDirectories(where_.path() + "/disk");
        const RunResult r = testing_support::run(
            {"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "tmpfs", path()});
        mounted_ = r.exitCode == 0;
    }
    ~SmallDisk() {
        if (mounted_) testing_support::run({"umount", path()});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    std::string path() const { return where_.path() + "/disk"; }

private:
    testing_support::TempDir where_;
    bool mounted_ = false;
};

}  // namespace archive_checks
