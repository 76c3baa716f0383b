// extract/safe_path.cpp - relative stored names and link-free creation below the destination.
#include "extract/safe_path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "profile.h"

namespace {

// Splits stored names into plain components, walks directories one descriptor at a time, and keeps
// output under a temporary name until commitOutput renames it. createTemporary registers that name
// for the break handler, and commitOutput or abandonOutput withdraws it. The registration is a
// single global slot, so only one temporary file may be pending at a time.
bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::atomic<unsigned> temporaryCounter{0};

// What the break handler may remove: a slot's directory is set while its temporary file exists
// (the name is written before). A slot being filled holds SLOT_TAKEN.
constexpr int SLOT_FREE = -1;
constexpr int SLOT_TAKEN = -2;
struct TemporarySlot {
    std::atomic<int> dirFd{SLOT_FREE};
    char name[64];
};
#ifndef PLOV_SINGLE_THREAD
// (A build without threads, for the 80386, has no lock-free atomics; it takes its breaks at
// polls on its one thread, never inside a step here.)
static_assert(std::atomic<int>::is_always_lock_free, "the break handler reads the slots");
#endif
TemporarySlot temporarySlots[TEMPORARY_FILES_AT_ONCE];
// Threads inside createTemporary, and whether the break handler has begun: it waits for the
// files being created to be registered, and no file is created after it has begun.
std::atomic<int> creating{0};
std::atomic<bool> ending{false};

void releaseSlot(OutputFile& file) {
    if (file.slot >= 0) temporarySlots[file.slot].dirFd.store(SLOT_FREE);
    file.slot = -1;
}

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
              unsigned mode, size_t* firstMade) {
    if (firstMade) *firstMade = count;
    if (count == 0) return openDirectoryIn(baseFd, ".", false, 0);
    int fd = baseFd;
    for (size_t i = 0; fd >= 0 && i < count; ++i) {
        int next = openDirectoryIn(fd, components[i].c_str(), false, 0);
        if (next < 0 && errno == ENOENT && create) {
            if (makeDirectoryIn(fd, components[i].c_str(), mode)) {
                if (firstMade && *firstMade == count) *firstMade = i;
                next = openDirectoryIn(fd, components[i].c_str(), false, 0);
            } else if (errno == EEXIST) {
                next = openDirectoryIn(fd, components[i].c_str(), false, 0);
            }
        }
        const int saved = errno;
        if (fd != baseFd) closeFile(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

bool createTemporary(OutputFile& file) {
    // No stop may come between the creation and the registration for the handler: on this
    // thread it is held off, and a handler running on another waits for the registration.
    deferImmediateStop();
    creating.fetch_add(1);
    unsigned slot = 0;
    for (; slot < TEMPORARY_FILES_AT_ONCE; ++slot) {
        int expected = SLOT_FREE;
        if (temporarySlots[slot].dirFd.compare_exchange_strong(expected, SLOT_TAKEN)) break;
    }
    // Nothing here allocates: the out-of-memory stop cleans up as the break handler does.
    bool created = false;
    char name[64];
    errno = EMFILE;
    if (slot < TEMPORARY_FILES_AT_ONCE) {
        TemporarySlot& registered = temporarySlots[slot];
        for (int attempt = 0; attempt < 100 && !created && !ending.load(); ++attempt) {
            // The DOS builds take 8.3 names only (and a leading '.' is no hidden name there).
            if constexpr (profile::upperCaseNames)
                snprintf(name, sizeof name, "ARJJ%04lX.%03u", processId() & 0xFFFF, temporaryCounter.fetch_add(1) % 1000);
            else
                snprintf(name, sizeof name, ".arjj%lu.%u.tmp", processId(), temporaryCounter.fetch_add(1));
            std::memcpy(registered.name, name, sizeof name);
            const int fd = createNewFileIn(file.dirFd, name);
            if (fd >= 0) {
                file.fd = fd;
                registered.dirFd.store(file.dirFd);
                file.slot = int(slot);
                created = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (!created) registered.dirFd.store(SLOT_FREE);
    }
    const int saved = errno;
    creating.fetch_sub(1);
    allowImmediateStop();
    if (created) file.tempName = name;
    errno = saved;
    return created;
}

bool commitOutput(OutputFile& file, bool mayReplace) {
    if (!renameIn(file.dirFd, file.tempName.c_str(), file.name.c_str(), mayReplace)) return false;
    releaseSlot(file);
    file.tempName.clear();
    return true;
}

void abandonOutput(OutputFile& file) {
    if (file.fd >= 0) closeFile(file.fd);
    file.fd = -1;
    if (!file.tempName.empty()) {
        // Gone before the handler forgets it: a signal in between finds nothing to remove.
        removeIn(file.dirFd, file.tempName.c_str());
        releaseSlot(file);
        file.tempName.clear();
    }
    closeOutputDir(file);
}

void closeOutputDir(OutputFile& file) {
    if (file.dirFd >= 0 && !file.sharedDir) closeFile(file.dirFd);
    file.dirFd = -1;
}

void removeTemporaryOnSignal() {
    ending.store(true);
    while (creating.load() != 0) {
    }
    for (TemporarySlot& slot : temporarySlots) {
        const int dirFd = slot.dirFd.load();
        if (dirFd >= 0) removeIn(dirFd, slot.name);
    }
}
