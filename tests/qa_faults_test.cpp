// tests/qa_faults_test.cpp - runs that meet a hostile world: another run updating the same
// archive, archive names that are not plain files, files that vanish while the run works.
// Whatever happens, a run that says it succeeded has its files in the archive, a file that a
// move deletes is in the archive under the archive's name, and nothing hangs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::fileExists;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// The system call a process waits in, from /proc; -1 when it runs or cannot be read.
long waitingSyscall(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
    if (f == nullptr) return -1;
    long number = -1;
    if (std::fscanf(f, "%ld", &number) != 1) number = -1;
    std::fclose(f);
    return number;
}

// plov started in the background, output thrown away unless a descriptor is given.
class BackgroundPlov {
public:
    // stdoutFd: where standard output goes; -1 for /dev/null.
    BackgroundPlov(const std::string& cwd, const std::vector<std::string>& args, int stdoutFd = -1) {
        std::vector<std::string> argv{testing_support::plovPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& s : argv) argp.push_back(s.data());
        argp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutFd < 0)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        // As a shell starts it: SIGPIPE at its default (this test process ignores it).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        char* envp[] = {nullptr};
        started_ = posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, argp.data(), envp) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundPlov() {
        if (started_ && !reaped_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    void signal(int sig) { kill(pid_, sig); }
    // The exit code; -1 when it was killed, or when it has not ended within `seconds` (then
    // it is killed).
    int wait(double seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (done < 0 && errno != EINTR) return -1;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                reaped_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
    bool reaped_ = false;
};

// A run held in the middle of its work, deterministically: its console lines go into a pipe
// of one page that nobody reads, so once they fill it the run waits in a write. Enough files
// (manyFiles) make sure that this happens before the commit. release() reads the pipe empty,
// so that the run goes on to its end, and returns its exit code.
class HeldRun {
public:
    HeldRun(const std::string& cwd, const std::vector<std::string>& args) {
        if (pipe(fds_) != 0) return;
        fcntl(fds_[1], F_SETPIPE_SZ, 4096);
        plov_ = std::make_unique<BackgroundPlov>(cwd, args, fds_[1]);
        close(fds_[1]);
    }
    ~HeldRun() {
        if (fds_[0] >= 0) close(fds_[0]);
    }
    bool started() const { return plov_ && plov_->started(); }
    // Waits until the run is held: it waits in a write, its output having filled the pipe
    // (but for less than a line, as a line goes in whole or not at all). False when that takes
    // longer than `seconds`.
    bool waitUntilHeld(double seconds = 20) {
        const int capacity = fcntl(fds_[0], F_GETPIPE_SZ);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
        for (;;) {
            int queued = 0;
            if (ioctl(fds_[0], FIONREAD, &queued) != 0) return false;
            if (queued > capacity - 512 && waitingSyscall(plov_->pid()) == SYS_write) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    int release() {
        char buffer[4096];
        while (read(fds_[0], buffer, sizeof buffer) > 0) {
        }
        return plov_->wait();
    }

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<BackgroundPlov> plov_;
};

// Small files under dir/many/ whose console lines are far more than a pipe holds.
void manyFiles(const TempDir& dir) {
    for (int i = 0; i < 500; ++i) {
        char name[16];
        snprintf(name, sizeof name, "many/f%03d", i);
        writeFile(dir / name, "x");
    }
}

bool waitForFile(const std::string& path, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (!fileExists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Run A reads the archive and is held before its commit; run B updates the same archive in
// the meantime; then A goes on. A's commit would put an archive without B's entries in place,
// and with m, B has already deleted its file: A must fail instead and keep its archive apart.
TEST(QaFaults, AnUpdateOfAnArchiveReplacedMeanwhileFailsAndLosesNothing) {
    struct Case {
        const char* second;   // B's command
        bool secondHasK;
    };
    for (const Case c : {Case{"m", false}, Case{"a", false}, Case{"m", true}}) {
        SCOPED_TRACE(std::string(c.second) + (c.secondHasK ? " -k" : ""));
        TempDir dir;
        writeFile(dir / "base.txt", "in the archive from the start\n");
        manyFiles(dir);
        writeFile(dir / "precious.txt", "exists once: on disk or in the archive\n");
        ASSERT_EQ(plov(dir.path(), {"a", "arch", "base.txt"}).exitCode, 0);

        HeldRun first(dir.path(), {"a", "arch", "many/*.*"});
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(waitForFile(dir / "ARJTEMP.$00", 20));   // it has read the archive
        std::vector<std::string> second{c.second, "arch", "precious.txt"};
        if (c.secondHasK) second.insert(second.begin() + 1, "-k");
        const RunResult r = plov(dir.path(), second);
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        const int firstExit = first.release();

        const Layout now = readArchive(dir / "arch.arj");
        EXPECT_EQ(now.error, "");
        EXPECT_NE(findEntry(now, "precious.txt"), nullptr) << "the second run's entry was lost";
        if (firstExit == 0) {
            EXPECT_NE(findEntry(now, "many/f000"), nullptr) << "the first run reported success";
        } else {
            EXPECT_EQ(firstExit, 5);
            const Layout kept = readArchive(dir / "ARJTEMP.$00");   // kept, complete
            EXPECT_EQ(kept.error, "");
            EXPECT_NE(findEntry(kept, "many/f499"), nullptr);
        }
        if (std::string(c.second) == "m") {
            EXPECT_FALSE(fileExists(dir / "precious.txt"));
        }
    }
}

// A move deletes only what the archive holds: a file written to after it was selected stays
// on disk (named in an error), the others go.
TEST(QaFaults, AMoveKeepsAFileChangedDuringTheRun) {
    TempDir dir;
    manyFiles(dir);
    writeFile(dir / "many/edited", "first words\n");
    HeldRun move(dir.path(), {"m", "arch", "many/*.*"});
    ASSERT_TRUE(move.started());
    ASSERT_TRUE(waitForFile(dir / "ARJTEMP.$00", 20));   // selected, and at work
    writeFile(dir / "many/edited", "first words\nand a later line\n");
    EXPECT_EQ(move.release(), 1);
    EXPECT_EQ(readFile(dir / "many/edited"), "first words\nand a later line\n");
    EXPECT_FALSE(fileExists(dir / "many/f000"));
    EXPECT_NE(findEntry(readArchive(dir / "arch.arj"), "many/edited"), nullptr);
}

// Archive names that are no plain files are refused, and nothing is created in their place.
// A FIFO is read as any reader would: the run waits for a writer, but a termination request
// still ends the wait.
TEST(QaFaults, ArchiveNamesThatAreNoPlainFiles) {
    TempDir dir;
    writeFile(dir / "f.txt", "data\n");
    ASSERT_EQ(mkfifo((dir / "pipe.arj").c_str(), 0644), 0);
    testing_support::makeDirectories(dir / "dir.arj");
    {
        BackgroundPlov waiting(dir.path(), {"a", "pipe.arj", "f.txt"});
        ASSERT_TRUE(waiting.started());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        waiting.signal(SIGTERM);
        EXPECT_EQ(waiting.wait(10), 2) << "a termination request did not end the wait";
    }
    struct Case {
        const char* archive;
        int exitCode;
    };
    for (const Case c : {Case{"dir.arj", 6}, Case{"/dev/null.", 9}}) {
        SCOPED_TRACE(c.archive);
        RunOptions options;
        options.timeoutSeconds = 10;
        const RunResult r = plov(dir.path(), {"a", c.archive, "f.txt"}, options);
        EXPECT_EQ(r.signal, 0) << "it hung";
        EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    }
    struct stat st;
    ASSERT_EQ(lstat((dir / "pipe.arj").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A selected file vanishes, or cannot be read, while the run works on an earlier one: the run
// stops with "Can't open", the archive stays byte for byte as it was, no temporary archive is
// left, and a move deletes nothing.
// A file gone between the selection and its reading is named and left out; the rest is
// archived, and a move deletes only what the archive holds.
TEST(QaFaults, AFileThatVanishesInMidRunIsNamedAndLeftOut) {
    for (const char* command : {"a", "m"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        writeFile(dir / "base.txt", "old entry\n");
        ASSERT_EQ(plov(dir.path(), {"a", "arch", "base.txt"}).exitCode, 0);
        manyFiles(dir);
        writeFile(dir / "later.txt", "goes away\n");

        HeldRun run(dir.path(), {command, "arch", "many/*.*", "later.txt"});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForFile(dir / "ARJTEMP.$00", 20));   // the selection is made
        ASSERT_EQ(unlink((dir / "later.txt").c_str()), 0);
        EXPECT_EQ(run.release(), 1);
        const Layout now = readArchive(dir / "arch.arj");
        EXPECT_EQ(now.error, "");
        EXPECT_EQ(entryNames(now).size(), 501u);
        EXPECT_NE(findEntry(now, "base.txt"), nullptr);
        EXPECT_NE(findEntry(now, "many/f499"), nullptr);
        EXPECT_EQ(findEntry(now, "later.txt"), nullptr);
        EXPECT_EQ(fileExists(dir / "many/f000"), std::string(command) == "a");
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    }
}

// Permissions only hold for an ordinary user: these cases run plov as "nobody".
TEST(QaFaults, PermissionsOfAnOrdinaryUser) {
    if (geteuid() != 0 || testing_support::findOnPath("setpriv").empty())
        GTEST_SKIP() << "needs root and setpriv to run plov as another user";
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const auto asNobody = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      testing_support::plovPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runIn(dir.path(), argv);
    };
    const auto giveAway = [](const std::string& path) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
    };
    writeFile(dir / "mine/a.txt", "a\n");
    writeFile(dir / "mine/secret.txt", "not for nobody\n");
    giveAway(dir / "mine");
    giveAway(dir / "mine/a.txt");
    chmod((dir / "mine/secret.txt").c_str(), 0600);      // root's, unreadable for nobody
    writeFile(dir / "shut/arch.arj", "");                 // a directory nobody may not write
    testing_support::removeTree(dir / "shut/arch.arj");
    ASSERT_EQ(asNobody({"a", "shut/arch", "mine/a.txt"}).exitCode, 2);   // no temporary name
    ASSERT_EQ(asNobody({"a", "arch", "mine/a.txt"}).exitCode, 0);
    giveAway(dir / "arch.arj");

    // A file nobody may read is named and left out (and not deleted); the rest is moved.
    RunResult r = asNobody({"m", "arch", "mine/a.txt", "mine/secret.txt"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_NE(r.out.find("Can't open mine/secret.txt: Permission denied"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
    const Layout now = readArchive(dir / "arch.arj");
    EXPECT_EQ(now.error, "");
    EXPECT_EQ(entryNames(now), std::vector<std::string>{"mine/a.txt"});
    EXPECT_FALSE(fileExists(dir / "mine/a.txt"));
    EXPECT_TRUE(fileExists(dir / "mine/secret.txt"));
    EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(testing_support::listTree(dir / "shut"), std::vector<std::string>{});
}

// A move whose specs reach the archive itself under another spelling (a linked directory, an
// absolute path through a link): whatever the selection made of it, the archive just
// committed is never deleted with the moved files.
TEST(QaFaults, AMoveNeverDeletesTheArchiveItSelectedUnderAnotherName) {
    struct Case {
        const char* archive;
        const char* spec;
    };
    const Case cases[] = {{"here/arch.arj", "*.*"}, {"arch.arj", "here/*.*"}, {"@/arch.arj", "*.*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.spec);
        TempDir dir;
        TempDir links;
        ASSERT_EQ(symlink(".", (dir / "here").c_str()), 0);
        ASSERT_EQ(symlink(dir.path().c_str(), (links / "to").c_str()), 0);
        writeFile(dir / "one.txt", "one\n");
        ASSERT_EQ(plov(dir.path(), {"a", "arch", "one.txt"}).exitCode, 0);
        writeFile(dir / "two.txt", "two\n");
        std::string archive = c.archive;
        if (archive[0] == '@') archive = links / "to" + archive.substr(1);

        const RunResult r = plov(dir.path(), {"m", archive, c.spec});
        ASSERT_TRUE(fileExists(dir / "arch.arj")) << "the archive was deleted\n" << describe(r);
        const Layout now = readArchive(dir / "arch.arj");
        EXPECT_EQ(now.error, "");
        const std::string prefix = std::string(c.spec) == "*.*" ? "" : "here/";
        EXPECT_NE(findEntry(now, prefix + "one.txt"), nullptr) << describe(r);
        EXPECT_NE(findEntry(now, prefix + "two.txt"), nullptr) << describe(r);
    }
}

// The same spellings must not select the archive in the first place: comparing names as text
// misses them, so the old archive ends up inside the new one.
TEST(QaFaults, TheArchiveIsNotSelectedUnderAnotherName) {
    TempDir dir;
    ASSERT_EQ(symlink(".", (dir / "here").c_str()), 0);
    writeFile(dir / "one.txt", "one\n");
    ASSERT_EQ(plov(dir.path(), {"a", "arch", "one.txt"}).exitCode, 0);
    for (const char* spec : {"here/*.*", "here/arch.arj"}) {
        SCOPED_TRACE(spec);
        const RunResult r = plov(dir.path(), {"a", "arch", spec});
        EXPECT_EQ(findEntry(readArchive(dir / "arch.arj"), "here/arch.arj"), nullptr) << describe(r);
    }
}

// plov a ... | head: the reader of the output goes away in mid-run. The run must end through
// its abandon path: the archive as it was, no temporary archive left behind.
TEST(QaFaults, OutputIntoAClosedPipeAbandonsTheRunCleanly) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "update" : "create");
        TempDir dir;
        writeFile(dir / "a.txt", "a\n");
        writeFile(dir / "big.bin", randomBytes(1 << 20, 5));
        if (existing) {
            ASSERT_EQ(plov(dir.path(), {"a", "arch", "a.txt"}).exitCode, 0);
        }
        const std::string before = existing ? readFile(dir / "arch.arj") : "";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        close(out[0]);   // nobody reads
        BackgroundPlov run(dir.path(), {"a", "arch", "big.bin"}, out[1]);
        close(out[1]);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait(), 2);
        EXPECT_EQ(tempArchivesIn(dir.path()), std::vector<std::string>{});
        if (existing) {
            EXPECT_TRUE(readFile(dir / "arch.arj") == before);
        } else {
            EXPECT_FALSE(fileExists(dir / "arch.arj"));
        }
    }
}

// A job handed to the extractor ends with the extractor's verdict: plov t ARCH && rm ... must
// not go on after a CRC error.
TEST(QaFaults, AHandedOffJobReportsTheExtractorsVerdict) {
    if (testing_support::arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    TempDir dir;
    const std::string data = randomBytes(5000, 9);
    writeFile(dir / "data.bin", data);
    ASSERT_EQ(plov(dir.path(), {"a", "-mp0", "arch", "data.bin"}).exitCode, 0);
    RunResult r = plov(dir.path(), {"t", "arch"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    std::string bytes = readFile(dir / "arch.arj");
    bytes[bytes.size() - 100] ^= 0x55;   // inside the stored data
    writeFile(dir / "arch.arj", bytes);
    for (const char* command : {"t", "x"}) {
        SCOPED_TRACE(command);
        r = plov(dir.path(), {command, "-y", "arch"});
        EXPECT_EQ(r.exitCode, 3) << describe(r);
        EXPECT_TRUE(readFile(dir / "data.bin") == data) << "the good file was replaced";
    }
}

// A move must delete only the very file it archived. Here d/f is read first; while the run is
// held, the name d/f is made to lead to another file of the same size and time: the directory
// swapped for a link to another one, the file rewritten in place with its old time (cp -p), or
// another file renamed over it (rsync -t). The other file stays, named in an error.
TEST(QaFaults, AMoveDeletesOnlyTheFileItRead) {
    enum class Swap { directoryForALink, rewrittenInPlace, renamedOver };
    for (const Swap swap : {Swap::directoryForALink, Swap::rewrittenInPlace, Swap::renamedOver}) {
        SCOPED_TRACE(int(swap));
        TempDir dir;
        manyFiles(dir);
        writeFile(dir / "d/f", "the archived words\n");
        setModified(dir / "d/f", 1700000000);
        HeldRun move(dir.path(), {"m", "arch", "d/f", "many/*.*"});
        ASSERT_TRUE(move.started());
        ASSERT_TRUE(move.waitUntilHeld());   // d/f, the first, is done
        const std::string replacement = "THE ARCHIVED WORDS\n";   // same size, other words
        switch (swap) {
        case Swap::directoryForALink:
            ASSERT_EQ(rename((dir / "d").c_str(), (dir / "d.before").c_str()), 0);
            writeFile(dir / "elsewhere/f", replacement);
            setModified(dir / "elsewhere/f", 1700000000);
            ASSERT_EQ(symlink("elsewhere", (dir / "d").c_str()), 0);
            break;
        case Swap::rewrittenInPlace:
            writeFile(dir / "d/f", replacement);
            setModified(dir / "d/f", 1700000000);
            break;
        case Swap::renamedOver:
            writeFile(dir / "d/.f.new", replacement);
            setModified(dir / "d/.f.new", 1700000000);
            ASSERT_EQ(rename((dir / "d/.f.new").c_str(), (dir / "d/f").c_str()), 0);
            break;
        }
        EXPECT_EQ(move.release(), 1);
        if (!fileExists(dir / "d/f")) {
            ADD_FAILURE() << "a file that was never archived was deleted";
            continue;
        }
        EXPECT_EQ(readFile(dir / "d/f"), replacement);
        EXPECT_FALSE(fileExists(dir / "many/f000"));
        const Layout now = readArchive(dir / "arch.arj");
        ASSERT_NE(findEntry(now, "d/f"), nullptr);
        EXPECT_EQ(findEntry(now, "d/f")->data, "the archived words\n");
    }
}

// Where the process stands in the file `path` it has open; -1 when it has it not open.
int64_t positionIn(pid_t pid, const std::string& path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
        if (std::filesystem::read_symlink(fd.path(), error) != std::filesystem::path(path)) continue;
        FILE* f = std::fopen((proc + "/fdinfo/" + fd.path().filename().string()).c_str(), "r");
        if (f == nullptr) return -1;
        long long pos = -1;
        if (std::fscanf(f, "pos: %lld", &pos) != 1) pos = -1;
        std::fclose(f);
        return pos;
    }
    return -1;
}

// A file cut, emptied or grown while it is read: the run archives what it read (its CRC
// right) and ends with exit 1, naming the file. The run is held in mid-read: stopped once it
// has read into the file, changed while it stands still (a run that finished reading first
// is tried again), continued.
TEST(QaFaults, AFileChangedWhileItIsReadIsNamed) {
    if (testing_support::arjjPath().empty()) GTEST_SKIP() << "arjj is not built";
    struct Case {
        const char* name;
        const char* level;
        off_t cutTo;   // -1: grown instead
    };
    const Case cases[] = {
        {"cut to a tenth", "-m1", 1 << 20},
        {"cut to nothing", "-m1", 0},
        {"grown", "-m1", -1},
        {"stored, cut", "-m0", 1 << 20},
    };
    constexpr int64_t SIZE = 12 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string big = dir / "big.txt";
        bool held = false;
        for (int attempt = 0; attempt < 10 && !held; ++attempt) {
            writeFile(big, testing_support::sampleText(SIZE, 3));
            unlink((dir / "arch.arj").c_str());
            const int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(out, 0);
            BackgroundPlov run(dir.path(), {"a", c.level, "arch", "big.txt"}, out);
            close(out);
            ASSERT_TRUE(run.started());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (positionIn(run.pid(), big) <= 0 && std::chrono::steady_clock::now() < deadline) {
            }
            run.signal(SIGSTOP);
            int status = 0;
            ASSERT_EQ(waitpid(run.pid(), &status, WUNTRACED), run.pid());
            const int64_t at = positionIn(run.pid(), big);
            held = WIFSTOPPED(status) && at > 0 && at < SIZE;
            if (held && c.cutTo >= 0) {
                ASSERT_EQ(truncate(big.c_str(), c.cutTo), 0);
            } else if (held) {
                FILE* f = std::fopen(big.c_str(), "ab");
                ASSERT_NE(f, nullptr);
                const std::string more = testing_support::sampleText(1 << 20, 4);
                std::fwrite(more.data(), 1, more.size(), f);
                std::fclose(f);
            }
            run.signal(SIGCONT);
            const int exitCode = run.wait();
            if (!held) continue;
            const std::string seen = readFile(dir / "out.txt");
            EXPECT_EQ(exitCode, 1) << seen;
            EXPECT_NE(seen.find("big.txt changed during the run"), std::string::npos) << seen;
            const RunResult t = runIn(dir.path(), {testing_support::arjjPath(), "t", "arch.arj"});
            EXPECT_EQ(t.exitCode, 0) << describe(t);
        }
        EXPECT_TRUE(held) << "the run was never met in the middle of the file";
    }
}

}  // namespace
