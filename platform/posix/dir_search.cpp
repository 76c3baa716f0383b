// platform/posix/dir_search.cpp - find first / find next with DOS attribute masks over readdir.
//
// A pattern is a directory part and a name part; '/' and '\' both end the directory part.
// A name part without "?" or "*" names one entry exactly (case-sensitive, as POSIX names
// are); otherwise every directory entry is matched as the Windows NT search matches: "*" and
// "*.*" take every name, dots included (see matchesSearchName in platform/common/wildcard.h).
//
// The attribute byte comes from stat: 0x10 directory, 0x20 regular file, 0x01 when the owner
// may not write. POSIX has no hidden or system files: a name beginning with '.' is reported as
// any other, and only "." and ".." never are. An entry with the label or directory bit is
// reported only when the mask holds that bit, as on DOS. A symbolic link stands for what it
// points to and is flagged. A dangling link, a link loop, a FIFO, socket or device, and a name
// whose look-up fails are reported only to a search that asks for them (FIND_LEFT_OUT), marked,
// so that the file list can name what it leaves out: reading such things could block or never
// end. A name holding '\' is reported marked: every
// '\' handed back to the system would be taken as a separator.
//
// Each entry also carries its header fields for host 2, UNIX: the Unix time of the last write
// and the access mode encoded as UNIX-host archives store it (file type in the bits above the
// permission, set-id and sticky bits: 0x1000 a regular file, 0x2000 a directory).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/common/search_start.h"
#include "platform/common/wildcard.h"
#include "platform/platform.h"
#include "platform/posix/posix_io.h"

struct DirSearch {
    DIR* dir = nullptr;           // null: a search for one exact name, already reported
    std::string directory;        // with a trailing '/', or empty for the current directory
    std::string pattern;          // the name part
    unsigned mask = 0;
};

namespace {

constexpr uint8_t ATTR_NEEDS_MASK = 0x1E;   // hidden, system, label, directory
constexpr uint64_t FOUR_GIB = uint64_t(1) << 32;

// Fills entry with a name that is not archived, for a search with FIND_LEFT_OUT.
bool describeLeftOut(const char* name, DirEntry::LeftOut leftOut, int error,
                     unsigned mask, DirEntry& entry) {
    if ((mask & FIND_LEFT_OUT) == 0) return false;
    strcpy(entry.name, name);
    entry.attributes = 0;
    entry.size = 0;
    entry.dosTime = 0;
    entry.headerMode = 0;
    entry.headerTime = 0;
    entry.tooLarge = false;
    entry.symbolicLink = leftOut == DirEntry::LeftOut::danglingLink || leftOut == DirEntry::LeftOut::linkLoop;
    entry.unstorableName = false;
    entry.stamp = FileStamp{};
    entry.leftOut = leftOut;
    entry.error = error;
    return true;
}

// Fills entry for the directory entry `name` at `path` (relative to the directory open on
// `at`, or AT_FDCWD); false when it is not to be reported. A listed entry is looked at from
// its directory's descriptor, so the directories above it are not walked again for each one.
// A name gone by the time it is looked at is not reported: it was never there to be archived.
bool describe(int at, const char* path, const char* name, unsigned mask, DirEntry& entry) {
    using LeftOut = DirEntry::LeftOut;
    if (strlen(name) >= sizeof entry.name) return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    struct stat st;
    if (fstatat(at, path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return false;
        return describeLeftOut(name, LeftOut::lookUpFailed, error, mask, entry);
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && fstatat(at, path, &st, 0) != 0) {
        const int error = errno;
        if (error == ENOENT) return describeLeftOut(name, LeftOut::danglingLink, error, mask, entry);
        if (error == ELOOP) return describeLeftOut(name, LeftOut::linkLoop, error, mask, entry);
        return describeLeftOut(name, LeftOut::lookUpFailed, error, mask, entry);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return describeLeftOut(name, LeftOut::notRegular, 0, mask, entry);
    uint8_t attributes = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= ATTR_READ_ONLY;
    if (attributes & ATTR_NEEDS_MASK & ~mask) return false;
    strcpy(entry.name, name);
    entry.attributes = attributes;
    entry.tooLarge = S_ISREG(st.st_mode) && uint64_t(st.st_size) >= FOUR_GIB;
    entry.size = S_ISDIR(st.st_mode) ? 0 : entry.tooLarge ? UINT32_MAX : uint32_t(st.st_size);
    entry.dosTime = toDosTime(int64_t(st.st_mtime));
    entry.headerMode = posix_io::unixHeaderMode(st.st_mode);
    entry.headerTime = posix_io::unixHeaderTime(int64_t(st.st_mtime));
    entry.symbolicLink = link;
    entry.stamp = posix_io::stampOf(st);
    // Reported, so that the file list can name it; it cannot be opened under a stored name.
    entry.unstorableName = strchr(name, '\\') != nullptr;
    entry.leftOut = LeftOut::no;
    entry.error = 0;
    return true;
}

bool hasWildcard(const std::string& name) { return name.find_first_of("?*") != std::string::npos; }

}  // namespace

DirSearch* findFirst(const char* pattern, unsigned attributeMask, DirEntry& entry) {
    pollSignals();
    const posix_io::HostPath path(pattern);
    if (path == nullptr) return nullptr;
    const char* slash = strrchr(path, '/');
    DirSearch* search = new DirSearch;
    search->directory.assign(path, slash ? size_t(slash - path) + 1 : 0);
    search->pattern = slash ? slash + 1 : path;
    search->mask = attributeMask;
    if (search->pattern.empty()) {
        delete search;
        return nullptr;
    }
    if (!hasWildcard(search->pattern)) {
        if (describe(AT_FDCWD, path, search->pattern.c_str(), attributeMask, entry)) return search;
        delete search;
        errno = 0;
        return nullptr;
    }
    search->dir = opendir(search->directory.empty() ? "." : search->directory.c_str());
    if (search->dir == nullptr) {
        const int error = errno;
        delete search;
        errno = error == ENOENT || error == ENOTDIR ? 0 : error;
        return nullptr;
    }
    return withFirstEntry(search, entry);
}

bool findNext(DirSearch* search, DirEntry& entry) {
    if (search->dir == nullptr) {
        errno = 0;
        return false;
    }
    for (;;) {
        pollSignals();
        errno = 0;
        const dirent* d = readdir(search->dir);
        if (d == nullptr) return false;   // errno: 0 at the end, else why the listing broke off
        if (!matchesSearchName(search->pattern.c_str(), d->d_name)) continue;
        // A symbolic link may lead to a directory; an unknown type is looked at.
        if ((search->mask & FIND_DIRECTORIES) != 0 && d->d_type != DT_DIR && d->d_type != DT_LNK &&
            d->d_type != DT_UNKNOWN)
            continue;
        if (describe(dirfd(search->dir), d->d_name, d->d_name, search->mask, entry)) return true;
    }
}

void findClose(DirSearch* search) {
    if (search == nullptr) return;
    if (search->dir) closedir(search->dir);
    delete search;
}
