// extract/safe_path.cpp - relative stored names and link-free creation below the destination.
#include "extract/safe_path.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned temporaryCounter = 0;

// What the break handler may remove: set while a temporary file exists.
volatile sig_atomic_t signalDirFd = -1;
char signalTempName[64];

}  // namespace

NameCheck relativeComponents(const char* stored, std::vector<std::string>& components) {
    components.clear();
    const char* p = stored;
    while (isSeparator(*p)) ++p;
    if (isAsciiLetter(p[0]) && p[1] == ':') p += 2;
    while (*p) {
        while (isSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !isSeparator(*p)) ++p;
        const std::string part(start, p);
        if (part.empty() || part == ".") continue;
        if (part == "..") return NameCheck::parentComponent;
        components.push_back(part);
    }
    return components.empty() ? NameCheck::empty : NameCheck::ok;
}

int openBelow(int baseFd, const std::vector<std::string>& components, size_t count, bool create,
              mode_t mode) {
    int fd = fcntl(baseFd, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; fd >= 0 && i < count; ++i) {
        const char* part = components[i].c_str();
        int next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (mkdirat(fd, part, mode) == 0 || errno == EEXIST)
                next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int saved = errno;
        close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

namespace {

// The signals whose handler removes the temporary file: held off while one is created, so that
// none can come between its creation and its registration for the handler.
sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, sig);
    return set;
}

}  // namespace

bool createTemporary(OutputFile& file) {
    const sigset_t ending = endingSignals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    bool created = false;
    for (int attempt = 0; attempt < 100 && !created; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, ".arjj%ld.%u.tmp", long(getpid()), temporaryCounter++);
        const int fd = openat(file.dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file.fd = fd;
            file.tempName = name;
            std::memcpy(signalTempName, name, sizeof name);
            signalDirFd = file.dirFd;
            created = true;
        } else if (errno != EEXIST) {
            break;
        }
    }
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    return created;
}

bool commitOutput(OutputFile& file, bool mayReplace) {
    int result;
    if (mayReplace) {
        result = renameat(file.dirFd, file.tempName.c_str(), file.dirFd, file.name.c_str());
    } else {
        result = renameat2(file.dirFd, file.tempName.c_str(), file.dirFd, file.name.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link never replaces either.
            result = linkat(file.dirFd, file.tempName.c_str(), file.dirFd, file.name.c_str(), 0);
            if (result == 0) unlinkat(file.dirFd, file.tempName.c_str(), 0);
        }
    }
    if (result != 0) return false;
    signalDirFd = -1;
    file.tempName.clear();
    return true;
}

void abandonOutput(OutputFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (!file.tempName.empty()) {
        // Gone before the handler forgets it: a signal in between finds nothing to remove.
        unlinkat(file.dirFd, file.tempName.c_str(), 0);
        signalDirFd = -1;
        file.tempName.clear();
    }
    closeOutputDir(file);
}

void closeOutputDir(OutputFile& file) {
    if (file.dirFd >= 0) close(file.dirFd);
    file.dirFd = -1;
}

void removeTemporaryOnSignal() {
    const int dirFd = signalDirFd;
    if (dirFd >= 0) unlinkat(dirFd, signalTempName, 0);
}
