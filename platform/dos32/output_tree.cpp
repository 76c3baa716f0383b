// platform/dos32/output_tree.cpp - creating files and directories below a destination (the
// extractor), over INT 21h.
//
// DOS has no directory handles: a directory "handle" is its full path kept in a table
// (dos_io::addDirectoryHandle), checked to be a directory when it is opened. DOS has no links
// either, so nothing on the way can lead elsewhere; one program runs at a time, so nothing can
// be swapped in under the extractor. Files are created with AH=5Bh, which never takes an
// existing name.
//
// Names from an archive that DOS would read as something else are refused (EINVAL): a ':', a
// separator, the characters no DOS name may hold, "..", and the device names CON, PRN, AUX,
// NUL, CLOCK$, COM1 to COM9 and LPT1 to LPT9, with or without an extension. DOS cuts a longer
// name to 8.3 itself; two names cut to the same one meet the existing file (EEXIST).
//
// The immediate stop: a break found by pollSignals (at every read, write and search step) runs
// the cleanup, writes the message and ends the run; deferred, it comes at allowImmediateStop.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/common/host_names.h"
#include "platform/dos32/dos_io.h"
#include "platform/platform.h"

namespace {

void (*stopCleanup)() = nullptr;
int stopExitCode = 2;
ImmediateStopMessages stopMessages = {nullptr, nullptr, false};
int deferred = 0;
bool stopPending = false;

// The devices of both systems, and the clock that DOS alone has.
bool isDeviceName(const char* name) {
    const char* dot = strchr(name, '.');
    const size_t stem = dot ? size_t(dot - name) : strlen(name);
    return host_names::isDeviceName(name) || (stem == 6 && host_names::sameLetters(name, "CLOCK$", 6));
}

bool acceptableName(const char* name) {
    if (strcmp(name, ".") == 0) return true;
    if (*name == '\0' || strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || strchr("<>:\"/\\|?*+=,;[]", c) != nullptr) return false;
    }
    return !isDeviceName(name);
}

// The full path of name in the directory open on handle; false (errno set) when it cannot be.
bool pathIn(int directory, const char* name, std::string& path) {
    if (!acceptableName(name)) {
        errno = EINVAL;
        return false;
    }
    const std::string* base = dos_io::directoryPath(directory);
    if (base == nullptr) {
        errno = EBADF;
        return false;
    }
    path = *base;
    if (strcmp(name, ".") != 0) {
        if (path.empty() || (path.back() != '\\' && path.back() != ':')) path += '\\';
        path += name;
    }
    if (path.size() >= dos_io::NAME_SIZE) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

bool makeDirectory(const std::string& path) {
    if (!dos_io::putName(path.c_str(), dos_io::NAME_A)) return false;
    RealModeRegisters r = dos_io::registers(0x3900);
    r.edx = dos_io::NAME_A;
    return dos_io::call(r);
}

// A directory handle for a path that must be a directory.
int openDirectoryPath(const std::string& path) {
    uint8_t attributes = 0;
    const bool root = path.empty() || path == "\\" || (path.size() == 2 && path[1] == ':') ||
                      (path.size() == 3 && path[1] == ':' && path[2] == '\\');
    if (!root) {
        if (!getAttributes(path.c_str(), attributes)) {
            errno = ENOENT;
            return -1;
        }
        if ((attributes & ATTR_DIRECTORY) == 0) {
            errno = ENOTDIR;
            return -1;
        }
    }
    std::string canonical;
    if (!dos_io::trueName(path.empty() ? "." : path.c_str(), canonical)) return -1;
    return dos_io::addDirectoryHandle(canonical);
}

void runStop() {
    stopPending = false;
    if (stopCleanup) stopCleanup();
    const char* message = stopMessages.onBreak;
    if (message != nullptr) {
        fflush(stdout);
        const size_t length = strlen(message);
        RealModeRegisters r = dos_io::registers(0x4000);
        const uint32_t shown = length > 255 ? 255 : uint32_t(length);
        copyToLow(dos_io::lowAddress(dos_io::DATA), message, shown);
        r.ebx = stopMessages.toStandardError ? 2 : 1;
        r.ecx = shown;
        r.edx = dos_io::DATA;
        realModeInterrupt(0x21, &r);
    }
    loaderExit(stopExitCode);
}

}  // namespace

namespace dos_io {

bool immediateStopOnBreak() {
    if (stopCleanup == nullptr) return false;
    if (deferred > 0) {
        stopPending = true;
        return true;
    }
    runStop();
    return true;
}

}  // namespace dos_io

int openDestinationDirectory(const char* path) {
    if (path == nullptr || *path == '\0') return openDirectoryPath(".");
    std::string prefix;
    for (const char* p = path;; ++p) {
        if (*p == '\0' || *p == '/' || *p == '\\') {
            if (!prefix.empty() && prefix.back() != ':' && !nameExists(prefix.c_str())) makeDirectory(prefix);
        }
        if (*p == '\0') break;
        prefix += *p == '/' ? '\\' : *p;
    }
    while (prefix.size() > 1 && prefix.back() == '\\' && prefix[prefix.size() - 2] != ':') prefix.pop_back();
    return openDirectoryPath(prefix);
}

int openDirectoryIn(int directory, const char* name, bool create, unsigned) {
    std::string path;
    if (!pathIn(directory, name, path)) return -1;
    int handle = openDirectoryPath(path);
    if (handle < 0 && errno == ENOENT && create && makeDirectory(path)) handle = openDirectoryPath(path);
    return handle;
}

bool makeDirectoryIn(int directory, const char* name, unsigned) {
    std::string path;
    if (!pathIn(directory, name, path)) return false;
    if (nameExists(path.c_str())) {
        errno = EEXIST;
        return false;
    }
    return makeDirectory(path);
}

EntryKind entryKindIn(int directory, const char* name, int64_t* unixTime) {
    std::string path;
    if (!pathIn(directory, name, path)) return EntryKind::none;
    DirEntry entry;
    DirSearch* search = findFirst(path.c_str(), ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_READ_ONLY |
                                                ATTR_ARCHIVE, entry);
    if (search == nullptr) {
        uint8_t attributes;
        if (!getAttributes(path.c_str(), attributes)) return EntryKind::none;
        if (unixTime) *unixTime = 0;
        return (attributes & ATTR_DIRECTORY) ? EntryKind::directory : EntryKind::file;
    }
    findClose(search);
    if (unixTime) *unixTime = fromDosTime(entry.dosTime);
    return (entry.attributes & ATTR_DIRECTORY) ? EntryKind::directory : EntryKind::file;
}

int createNewFileIn(int directory, const char* name) {
    std::string path;
    if (!pathIn(directory, name, path) || !dos_io::putName(path.c_str(), dos_io::NAME_A)) return -1;
    RealModeRegisters r = dos_io::registers(0x5B00);
    r.ecx = 0;
    r.edx = dos_io::NAME_A;
    if (!dos_io::call(r)) return -1;
    const int handle = int(r.eax & 0xFFFF);
    dos_io::rememberPath(handle, path.c_str());
    return handle;
}

bool renameIn(int directory, const char* from, const char* to, bool mayReplace) {
    std::string source, target;
    if (!pathIn(directory, from, source) || !pathIn(directory, to, target)) return false;
    if (mayReplace) return replaceFile(source.c_str(), target.c_str());
    if (nameExists(target.c_str())) {
        errno = EEXIST;
        return false;
    }
    return renameFile(source.c_str(), target.c_str());
}

bool removeIn(int directory, const char* name) {
    std::string path;
    return pathIn(directory, name, path) && removeFile(path.c_str());
}

// DOS keeps no time a program can set on a directory: only files get theirs.
bool setUnixTime(int handle, int64_t unixTime) {
    if (dos_io::isDirectoryHandle(handle)) return true;
    return setFileTime(handle, toDosTime(unixTime < 0 ? 0 : unixTime));
}

// Only the owner's write bit has a counterpart: the read-only attribute, set on the name the
// file was created under.
bool setAccessMode(int handle, unsigned mode) {
    if (mode & 0200) return true;
    const std::string& path = dos_io::isDirectoryHandle(handle) ? *dos_io::directoryPath(handle) : dos_io::pathOf(handle);
    uint8_t attributes;
    if (path.empty() || !getAttributes(path.c_str(), attributes)) return false;
    return setAttributes(path.c_str(), uint8_t((attributes & ~ATTR_DIRECTORY) | ATTR_READ_ONLY));
}

unsigned creationMask() { return 0; }

bool runsAsSuperUser() { return false; }

bool writeHandle(int handle, const void* buffer, size_t count) { return dos_io::writeAll(handle, buffer, count); }

bool closeChecked(int handle) {
    if (dos_io::isDirectoryHandle(handle)) {
        dos_io::closeDirectoryHandle(handle);
        return true;
    }
    RealModeRegisters r = dos_io::registers(0x3E00);
    r.ebx = uint32_t(handle);
    const bool closed = dos_io::call(r);
    dos_io::forgetPath(handle);
    return closed;
}

int standardOutputHandle() {
    fflush(stdout);
    return 1;
}

bool isConsole(FILE* stream) {
    bool console = false;
    return dos_io::isDevice(fileno(stream), &console) && console;
}

bool formatLocalTime(int64_t unixTime, char (&text)[20]) {
    struct tm parts;
    if (!splitUnixTime(unixTime, false, parts)) return false;
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(parts.tm_year + 1900) % 10000u,
             unsigned(parts.tm_mon + 1), unsigned(parts.tm_mday), unsigned(parts.tm_hour), unsigned(parts.tm_min),
             unsigned(parts.tm_sec));
    return true;
}

// Local time is UTC here: DOS knows no time zone.
bool splitUnixTime(int64_t unixTime, bool, struct tm& parts) {
    int year;
    unsigned month, day, hour, minute, second, weekday;
    dos_io::localOfUnix(unixTime < 0 ? 0 : unixTime, year, month, day, hour, minute, second, weekday);
    parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = int(month) - 1;
    parts.tm_mday = int(day);
    parts.tm_hour = int(hour);
    parts.tm_min = int(minute);
    parts.tm_sec = int(second);
    parts.tm_wday = int(weekday);
    return true;
}

void installImmediateStop(void (*cleanup)(), int exitCode, const ImmediateStopMessages& messages) {
    stopCleanup = cleanup;
    stopExitCode = exitCode;
    stopMessages = messages;
}

void deferImmediateStop() {
    if (stopCleanup) ++deferred;
}

void allowImmediateStop() {
    if (stopCleanup == nullptr || deferred == 0) return;
    if (--deferred == 0 && stopPending) runStop();
}
