// platform/posix/system.cpp - programs and processes, environment, signals, console and the
// allocation failure handler; and the read and write primitives of the other POSIX files.
//
// Signals: the handler only records the signal (the one thing that is async-signal-safe to
// do here). pollSignals, called before every read and write of file data and every step of
// a directory search, runs the registered stop outside signal context. Handlers are installed
// with SA_RESTART, so that a signal never makes console output or a wait fail.
//
// Program search: a name holding '/' is taken as it stands; a bare name is looked up along
// PATH, then in the directory of the running program. The current directory is never searched
// for a bare name, not even through an empty PATH element: a program planted there must not
// run in place of the one meant.
#include <langinfo.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/common/host_names.h"
#include "platform/platform.h"
#include "platform/posix/posix_io.h"

extern char** environ;

namespace {

volatile sig_atomic_t pendingSignal = 0;
void (*breakStop)() = nullptr;
void (*terminateStop)() = nullptr;

extern "C" void recordSignal(int signalNumber) { pendingSignal = signalNumber; }

bool isProgramFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

int waitForChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    pollSignals();   // a break during the child's run ends this run too
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

namespace posix_io {

long readSome(int fd, void* buffer, size_t count) {
    for (;;) {
        pollSignals();
        const ssize_t got = read(fd, buffer, count);
        if (got >= 0) return long(got);
        if (errno != EINTR) return -1;
    }
}

bool writeAll(int fd, const void* buffer, size_t count) {
    const char* p = static_cast<const char*>(buffer);
    while (count != 0) {
        pollSignals();
        const ssize_t put = write(fd, p, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) return false;
        p += put;
        count -= size_t(put);
    }
    return true;
}

const char* hostName(const char* name, char (&buffer)[PATH_MAX]) {
    if (strchr(name, '\\') == nullptr) return name;
    const size_t length = strlen(name);
    if (length >= sizeof buffer) return nullptr;
    for (size_t i = 0; i <= length; ++i) buffer[i] = name[i] == '\\' ? '/' : name[i];
    return buffer;
}

}  // namespace posix_io

// --- programs, processes, environment -------------------------------------------------------

bool findProgram(const char* name, char* fullPath, size_t size) {
    const posix_io::HostPath program(name);
    if (program == nullptr || program[0] == '\0') return false;
    if (strchr(program, '/') != nullptr)
        return isProgramFile(program) && host_names::copyPath(program.c_str(), fullPath, size);
    if (const char* path = getenv("PATH")) {
        for (const char* p = path;; ++p) {
            const char* end = strchr(p, ':');
            const std::string directory(p, end ? size_t(end - p) : strlen(p));
            if (!directory.empty()) {
                const std::string candidate = directory + "/" + program.c_str();
                if (isProgramFile(candidate.c_str())) return host_names::copyPath(candidate, fullPath, size);
            }
            if (end == nullptr) break;
            p = end;
        }
    }
    if (const char* own = programDirectory()) {
        const std::string candidate = std::string(own) + "/" + program.c_str();
        if (isProgramFile(candidate.c_str())) return host_names::copyPath(candidate, fullPath, size);
    }
    return false;
}

int runProgram(const char* program, char* const argv[]) {
    const posix_io::HostPath path(program);
    if (path == nullptr) return -1;
    fflush(stdout);
    pid_t child;
    if (posix_spawn(&child, path, nullptr, nullptr, argv, environ) != 0) return -1;
    return waitForChild(child);
}

int runCommandInterpreter(const char* command) {
    char sh[] = "sh";
    char dashC[] = "-c";
    std::string text(command);
    char* const argv[] = {sh, dashC, text.data(), nullptr};
    fflush(stdout);
    pid_t child;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
    return waitForChild(child);
}

bool currentDirectory(char* buffer, size_t size) { return getcwd(buffer, size) != nullptr; }

const char* programDirectory() {
    static char directory[PATH_MAX];
    static bool known = false;
    if (!known) {
        known = true;
        const ssize_t length = readlink("/proc/self/exe", directory, sizeof directory - 1);
        if (length <= 0) {
            directory[0] = '\0';
        } else {
            directory[length] = '\0';
            char* slash = strrchr(directory, '/');
            if (slash == nullptr) {
                directory[0] = '\0';
            } else {
                slash[slash == directory ? 1 : 0] = '\0';
            }
        }
    }
    return directory[0] ? directory : nullptr;
}

// --- signals --------------------------------------------------------------------------------

void installSignalHandlers(void (*onBreak)(), void (*onTerminate)()) {
    breakStop = onBreak;
    terminateStop = onTerminate;
    struct sigaction action = {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal ends the run as a termination request, with the temporary archive
    // removed, rather than killing the process in the middle of its work; under nohup (the
    // signal ignored from the start) it stays ignored.
    // The quit key (Ctrl+\) likewise: no partial temporary archive is left behind.
    for (const int sig : {SIGHUP, SIGQUIT}) {
        struct sigaction before = {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
    // Output into a pipe whose reader has gone (plov a ... | head) ends the run as a
    // termination request does, through the abandon path, rather than killing the process
    // with its temporary archive left behind.
    sigaction(SIGPIPE, &action, nullptr);
}

void pollSignals() {
    posix_io::suspendScreenIfAsked();
    const int signalNumber = pendingSignal;
    if (signalNumber == 0) return;
    pendingSignal = 0;
    void (*stop)() = signalNumber == SIGINT ? breakStop : terminateStop;
    if (stop) stop();
}

// --- console --------------------------------------------------------------------------------

bool stdoutIsConsole() { return isatty(STDOUT_FILENO) == 1; }

// The locale's character set is looked up once; the locale of the process stays "C", so
// that nothing else (letter case, number formats) depends on the environment.
bool consoleIsUtf8() {
    static int known = -1;
    if (known < 0) {
        const char* current = setlocale(LC_CTYPE, nullptr);
        const std::string saved = current ? current : "C";
        known = 0;
        if (setlocale(LC_CTYPE, "") != nullptr) {
            const char* codeset = nl_langinfo(CODESET);
            known = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
        }
        setlocale(LC_CTYPE, saved.c_str());
    }
    return known == 1;
}

bool userLanguageIsRussian() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* const value = getenv(name);
        if (value == nullptr || *value == '\0') continue;
        return strncmp(value, "ru", 2) == 0 && (value[2] == '\0' || value[2] == '_' ||
                                                value[2] == '.' || value[2] == '@');
    }
    return false;
}

bool askPasswordOnTerminal(const char* prompt, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    termios saved;
    const bool modes = tcgetattr(tty, &saved) == 0;
    if (modes) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    if (write(tty, prompt, strlen(prompt)) < 0) { /* the question is asked as far as it can be */ }
    size_t used = 0;
    bool ended = false;
    for (;;) {
        char c;
        const ssize_t got = read(tty, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        if (used + 1 < size) out[used++] = c;
    }
    out[used] = '\0';
    if (modes) tcsetattr(tty, TCSAFLUSH, &saved);
    close(tty);
    if (!ended) out[0] = '\0';
    return ended;
}

// --- memory ---------------------------------------------------------------------------------

unsigned availableCores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

uint64_t monotonicMilliseconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
