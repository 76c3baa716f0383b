// platform/posix/output_tree.cpp - creating files and directories below a destination without
// following a symbolic link there: every step is relative to an open directory descriptor, with
// O_NOFOLLOW | O_DIRECTORY, and new files are created with O_EXCL | O_NOFOLLOW.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_io.h"

namespace {

// Set by installImmediateStop and read by stopNow in signal context, where no argument but the
// signal number arrives.
void (*stopCleanup)() = nullptr;
int stopExitCode = 2;
ImmediateStopMessages stopMessages = {nullptr, nullptr, false};

// Runs as a signal handler, so the cleanup may call only async-signal-safe functions. SIGHUP and
// SIGQUIT share the onTerminate text with SIGTERM.
extern "C" void stopNow(int sig) {
    if (stopCleanup) stopCleanup();
    const char* const message = sig == SIGINT ? stopMessages.onBreak : stopMessages.onTerminate;
    if (message != nullptr) {
        const int fd = stopMessages.toStandardError ? STDERR_FILENO : STDOUT_FILENO;
        ssize_t ignored = write(fd, message, strlen(message));
        (void)ignored;
    }
    // Unlike exit, this runs no atexit handlers and flushes no stdio buffers, neither of which is
    // allowed in a handler.
    _exit(stopExitCode);
}

}  // namespace

// Creates each missing level, then opens the last: "a\b/c" makes "a", "a/b" and "a/b/c". Links in
// this path are followed; the refusal starts below the returned descriptor.
int openDestinationDirectory(const char* path) {
    if (path == nullptr || *path == '\0') return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string prefix;
    for (const char* p = path;; ++p) {
        if (*p == '\0' || *p == '/' || *p == '\\') {
            // The result is ignored because a level often exists already; the final open decides.
            // An empty prefix is the root of an absolute path.
            if (!prefix.empty()) mkdir(prefix.c_str(), 0777);
        }
        if (*p == '\0') break;
        prefix += *p == '\\' ? '/' : *p;
    }
    return open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The name should be a single component, since O_NOFOLLOW guards only the last one.
int openDirectoryIn(int directory, const char* name, bool create, unsigned mode) {
    int fd = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means that something took the name since the first open; the second open still
        // refuses a link or a non-directory.
        if (mkdirat(directory, name, mode_t(mode)) == 0 || errno == EEXIST)
            fd = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

bool makeDirectoryIn(int directory, const char* name, unsigned mode) {
    return mkdirat(directory, name, mode_t(mode)) == 0;
}

// A symbolic link counts as other, and any failure of the lookup, not just a missing name, gives
// none and leaves unixTime untouched.
EntryKind entryKindIn(int directory, const char* name, int64_t* unixTime) {
    struct stat st;
    if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::none;
    if (unixTime) *unixTime = int64_t(st.st_mtime);
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    return S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::other;
}

// Access stays with the owner until setAccessMode, which the umask does not affect, sets the final
// mode.
int createNewFileIn(int directory, const char* name) {
    return openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool renameIn(int directory, const char* from, const char* to, bool mayReplace) {
    if (mayReplace) return renameat(directory, from, directory, to) == 0;
    if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link never replaces either.
    if (linkat(directory, from, directory, to, 0) != 0) return false;
    unlinkat(directory, from, 0);
    return true;
}

bool removeIn(int directory, const char* name) { return unlinkat(directory, name, 0) == 0; }

bool setUnixTime(int handle, int64_t unixTime) {
    // The access time stays as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(unixTime), 0}};
    return futimens(handle, times) == 0;
}

bool setAccessMode(int handle, unsigned mode) { return fchmod(handle, mode_t(mode)) == 0; }

bool runsAsSuperUser() { return geteuid() == 0; }

// The mask can be read only by setting it, so 022 holds for the whole process between the two
// calls.
unsigned creationMask() {
    const mode_t mask = umask(022);
    umask(mask);
    return unsigned(mask);
}

bool writeHandle(int handle, const void* buffer, size_t count) {
    return posix_io::writeAll(handle, buffer, count);
}

// On Linux the descriptor is released even on EINTR, so a retry could close one another thread
// just opened.
bool closeChecked(int handle) { return close(handle) == 0 || errno == EINTR; }

int standardOutputHandle() { return STDOUT_FILENO; }

bool isConsole(FILE* stream) { return isatty(fileno(stream)) == 1; }

// The text takes 19 characters and the terminator; a five-digit year does not fit and gives false.
bool formatLocalTime(int64_t unixTime, char (&text)[20]) {
    const time_t t = time_t(unixTime);
    struct tm parts;
    return localtime_r(&t, &parts) && strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) != 0;
}

bool splitUnixTime(int64_t unixTime, bool utc, struct tm& parts) {
    const time_t t = time_t(unixTime);
    return utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
}

// The state is stored before the handlers go in, so that an early signal finds it. The message
// texts must outlive the call.
void installImmediateStop(void (*cleanup)(), int exitCode, const ImmediateStopMessages& messages) {
    stopCleanup = cleanup;
    stopExitCode = exitCode;
    stopMessages = messages;
    // A break, a closed terminal, a quit or a termination request.
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(sig, stopNow);
    // Writing to a closed pipe then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

namespace {
thread_local sigset_t beforeDeferring;   // each thread holds the stop off for itself
}

// Calls do not nest: a second one would save the already blocked mask, and allowImmediateStop
// would then leave the signals blocked.
void deferImmediateStop() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &beforeDeferring);
}

// A signal held back meanwhile is delivered here.
void allowImmediateStop() { pthread_sigmask(SIG_SETMASK, &beforeDeferring, nullptr); }

unsigned long processId() { return (unsigned long)getpid(); }
