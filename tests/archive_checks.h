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

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace archive_checks {

using testing_support::RunOptions;
using testing_support::RunResult;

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

inline unsigned le16(const std::string& b, size_t at) {
    return uint8_t(b[at]) | unsigned(uint8_t(b[at + 1])) << 8;
}
inline uint32_t le32(const std::string& b, size_t at) {
    return le16(b, at) | uint32_t(le16(b, at + 2)) << 16;
}

struct Block {
    size_t start = 0;        // offset of the header id
    size_t end = 0;          // behind the extended headers and the entry data
    std::string raw;         // the whole block: header, extended headers, data
    unsigned firstHeaderSize = 0, archiverVersion = 0, minVersion = 0, hostOs = 0;
    unsigned flags = 0, method = 0, fileType = 0, passwordModifier = 0;
    uint32_t fileTime = 0, packedSize = 0, unpackedSize = 0, fileCrc = 0;
    unsigned filespecPos = 0, accessMode = 0;
    std::string name, comment;
    std::string data;        // the entry data (empty for the main header)
};

struct Layout {
    size_t firstHeader = 0;      // bytes in front of the main header
    Block main;
    std::vector<Block> entries;
    bool endMarker = false;      // the archive ends with 60 EA 00 00 right behind the entries
    std::string error;           // what made the reading stop, empty when it did not
};

// Reads one block at `at` (the main header when isMain). Returns false at an end marker or
// on malformed bytes, with error set for the latter.
inline bool readBlock(const std::string& b, size_t& at, bool isMain, Block& block,
                      std::string& error) {
    if (at + 4 > b.size() || le16(b, at) != 0xEA60) {
        error = "no header id at " + std::to_string(at);
        return false;
    }
    const unsigned basic = le16(b, at + 2);
    if (basic == 0) {
        at += 4;
        return false;
    }
    const size_t h = at + 4;
    if (h + basic + 4 > b.size()) {
        error = "header runs past the end at " + std::to_string(at);
        return false;
    }
    block.start = at;
    block.firstHeaderSize = uint8_t(b[h]);
    block.archiverVersion = uint8_t(b[h + 1]);
    block.minVersion = uint8_t(b[h + 2]);
    block.hostOs = uint8_t(b[h + 3]);
    block.flags = uint8_t(b[h + 4]);
    block.method = uint8_t(b[h + 5]);
    block.fileType = uint8_t(b[h + 6]);
    block.passwordModifier = uint8_t(b[h + 7]);
    block.fileTime = le32(b, h + 8);
    block.packedSize = le32(b, h + 12);
    block.unpackedSize = le32(b, h + 16);
    block.fileCrc = le32(b, h + 20);
    block.filespecPos = le16(b, h + 24);
    block.accessMode = le16(b, h + 26);
    const std::string basicBytes = b.substr(h, basic);
    const size_t nameEnd = basicBytes.find('\0', block.firstHeaderSize);
    const size_t commentEnd =
        nameEnd == std::string::npos ? nameEnd : basicBytes.find('\0', nameEnd + 1);
    if (commentEnd == std::string::npos) {
        error = "strings run past the basic header at " + std::to_string(at);
        return false;
    }
    block.name = basicBytes.substr(block.firstHeaderSize, nameEnd - block.firstHeaderSize);
    block.comment = basicBytes.substr(nameEnd + 1, commentEnd - nameEnd - 1);
    size_t p = h + basic + 4;
    for (;;) {  // extended headers
        if (p + 2 > b.size()) {
            error = "extended headers run past the end at " + std::to_string(at);
            return false;
        }
        const unsigned size = le16(b, p);
        p += 2;
        if (size == 0) break;
        p += size + 4;
    }
    if (!isMain) {
        if (p + block.packedSize > b.size()) {
            error = "entry data run past the end at " + std::to_string(at);
            return false;
        }
        block.data = b.substr(p, block.packedSize);
        p += block.packedSize;
    }
    block.end = p;
    block.raw = b.substr(at, p - at);
    at = p;
    return true;
}

// Reads an archive that starts with its main header at `firstHeader`.
inline Layout readLayout(const std::string& bytes, size_t firstHeader = 0) {
    Layout layout;
    layout.firstHeader = firstHeader;
    size_t at = firstHeader;
    if (!readBlock(bytes, at, true, layout.main, layout.error)) {
        if (layout.error.empty()) layout.error = "end marker in place of the main header";
        return layout;
    }
    for (;;) {
        Block entry;
        const size_t before = at;
        if (readBlock(bytes, at, false, entry, layout.error)) {
            layout.entries.push_back(entry);
            continue;
        }
        layout.endMarker = layout.error.empty() && at == before + 4 && at == bytes.size();
        if (layout.error.empty() && at != bytes.size())
            layout.error = "bytes behind the end marker";
        return layout;
    }
}

inline Layout readArchive(const std::string& path, size_t firstHeader = 0) {
    return readLayout(testing_support::readFile(path), firstHeader);
}

inline const Block* findEntry(const Layout& layout, const std::string& name) {
    for (const Block& e : layout.entries)
        if (e.name == name) return &e;
    return nullptr;
}

inline std::vector<std::string> entryNames(const Layout& layout) {
    std::vector<std::string> names;
    for (const Block& e : layout.entries) names.push_back(e.name);
    return names;
}

// --- a run that is stopped in the middle ---------------------------------------------------

struct SignalledRun {
    RunResult result;
    bool triggered = false;   // the trigger text was seen and the signal sent before the end
};

// Runs argv in cwd and sends sig once standard output holds `trigger` (a whole entry line
// has been printed, so the run is at work on that entry). Standard error is left alone.
inline SignalledRun runAndSignal(const std::string& cwd, const std::vector<std::string>& argv,
                                 const std::string& trigger, int sig, double timeoutSeconds = 120) {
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
    char* envp[] = {pathEntry.data(), nullptr};
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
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
