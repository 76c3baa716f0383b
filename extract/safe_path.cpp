// extract/safe_path.cpp - relative stored names and link-free creation below the destination.
#include "extract/safe_path.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "profile.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned temporaryCounter = 0;

// What the break handler may remove: set while a temporary file exists.
volatile sig_atomic_t signalDirFd = -1;
char signalTempName[64];

constexpr size_t COMPONENT_LIMIT = 255;   // bytes of one name part on the POSIX systems

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c; }

// A name part that Windows takes for a device whatever its extension: CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$ (letters in any case, spaces before the dot).
bool isDeviceName(const std::string& part) {
    size_t end = part.find('.');
    if (end == std::string::npos) end = part.size();
    while (end > 0 && part[end - 1] == ' ') --end;
    std::string base;
    for (size_t i = 0; i < end; ++i) base += upper(part[i]);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// True when Windows would create something else than the file of that name: a device, a
// stream of another file (':'), a name cut at its trailing dots and spaces, or no file at all
// (a character its names cannot hold).
bool isForeignOnWindows(const std::string& part) {
    if (part.back() == '.' || part.back() == ' ') return true;
    for (const char c : part)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr(":<>\"|?*", c) != nullptr) return true;
    return isDeviceName(part);
}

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
        if constexpr (profile::pathRules == profile::PathRules::dos) {
            if (isForeignOnWindows(part)) return NameCheck::systemName;
        } else {
            if (part.size() > COMPONENT_LIMIT) return NameCheck::tooLong;
        }
        components.push_back(part);
    }
    return components.empty() ? NameCheck::empty : NameCheck::ok;
}

int openBelow(int baseFd, const std::vector<std::string>& components, size_t count, bool create,
              unsigned mode) {
    if (count == 0) return openDirectoryIn(baseFd, ".", false, 0);
    int fd = baseFd;
    for (size_t i = 0; fd >= 0 && i < count; ++i) {
        const int next = openDirectoryIn(fd, components[i].c_str(), create, mode);
        const int saved = errno;
        if (fd != baseFd) closeFile(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

bool createTemporary(OutputFile& file) {
    // No stop may come between the creation and the registration for the handler.
    deferImmediateStop();
    bool created = false;
    for (int attempt = 0; attempt < 100 && !created; ++attempt) {
        char name[64];
        // The DOS builds take 8.3 names only (and a leading '.' is no hidden name there).
        if constexpr (profile::upperCaseNames)
            snprintf(name, sizeof name, "ARJJ%04lX.%03u", processId() & 0xFFFF, temporaryCounter++ % 1000);
        else
            snprintf(name, sizeof name, ".arjj%lu.%u.tmp", processId(), temporaryCounter++);
        const int fd = createNewFileIn(file.dirFd, name);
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
    allowImmediateStop();
    errno = saved;
    return created;
}

bool commitOutput(OutputFile& file, bool mayReplace) {
    if (!renameIn(file.dirFd, file.tempName.c_str(), file.name.c_str(), mayReplace)) return false;
    signalDirFd = -1;
    file.tempName.clear();
    return true;
}

void abandonOutput(OutputFile& file) {
    if (file.fd >= 0) closeFile(file.fd);
    file.fd = -1;
    if (!file.tempName.empty()) {
        // Gone before the handler forgets it: a signal in between finds nothing to remove.
        removeIn(file.dirFd, file.tempName.c_str());
        signalDirFd = -1;
        file.tempName.clear();
    }
    closeOutputDir(file);
}

void closeOutputDir(OutputFile& file) {
    if (file.dirFd >= 0) closeFile(file.dirFd);
    file.dirFd = -1;
}

void removeTemporaryOnSignal() {
    const int dirFd = signalDirFd;
    if (dirFd >= 0) removeIn(dirFd, signalTempName);
}
