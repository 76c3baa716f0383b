// platform/nt/dir_search.cpp - find first / find next with DOS attribute masks over
// FindFirstFileA / FindNextFileA.
//
// The directory is always listed whole ("dir\*") and every name is matched with the system's
// own DOS-style matcher: the system's search would also match the made-up 8.3 short names of
// long names, so "*.TXT" could select "notes.txt.bak" and an exact "README~1" a long name.
// Letters compare case-insensitively, as the file system does; a name keeps the case that the
// system reports.
//
// Which entries are reported: the NT rule, not the DOS one. An entry is reported when its
// attributes share a bit with the mask widened by read-only, archive and the plain-file mark,
// so a hidden or system file that carries the archive bit is reported without -a; a directory
// only when the mask holds the directory bit. No volume label is ever reported. A reparse
// point (a symbolic link or junction) is flagged, so that recursion never enters it. A name
// the ANSI code page cannot represent comes back from the system with '?' in its place: it is
// flagged as unstorable, never opened under the wrong name.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/common/search_start.h"
#include "platform/common/wildcard.h"
#include "platform/nt/nt_io.h"
#include "platform/platform.h"

struct DirSearch {
    HANDLE find = INVALID_HANDLE_VALUE;
    bool first = false;             // data holds the first result, not yet looked at
    WIN32_FIND_DATAA data;
    std::string directory;          // the directory part, with its separator, or empty
    std::string pattern;            // the name part
    unsigned mask = 0;
};

namespace {

constexpr DWORD PLAIN_FILE = FILE_ATTRIBUTE_NORMAL;   // 0x80: a file with no other attribute

bool reported(const WIN32_FIND_DATAA& d, unsigned mask) {
    const DWORD a = d.dwFileAttributes;
    if (a & FILE_ATTRIBUTE_DIRECTORY) return (mask & ATTR_DIRECTORY) != 0;
    const DWORD widened = (mask & ~unsigned(ATTR_VOLUME_LABEL)) | ATTR_READ_ONLY | ATTR_ARCHIVE | PLAIN_FILE;
    // A file with none of the classic bits (only NT's own, such as not-content-indexed) is plain.
    const DWORD classic = a & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE | PLAIN_FILE);
    return (classic == 0 ? PLAIN_FILE : classic) & widened;
}

bool describe(const WIN32_FIND_DATAA& d, const std::string& directoryPart, const std::string& pattern,
              unsigned mask, DirEntry& entry) {
    const char* name = d.cFileName;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    if (strlen(name) >= sizeof entry.name) return false;
    if (!matchFileName(pattern.c_str(), name)) return false;
    if (!reported(d, mask)) return false;
    const bool directory = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    strcpy(entry.name, name);
    entry.attributes = uint8_t(d.dwFileAttributes & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM |
                                                     ATTR_DIRECTORY | ATTR_ARCHIVE));
    entry.tooLarge = !directory && d.nFileSizeHigh != 0;
    entry.size = directory ? 0 : entry.tooLarge ? UINT32_MAX : uint32_t(d.nFileSizeLow);
    entry.dosTime = nt_io::dosTimeOf(d.ftLastWriteTime);
    entry.symbolicLink = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.unstorableName = strchr(name, '?') != nullptr;
    // Host 20 stores the DOS attribute byte and the DOS date-time.
    entry.headerMode = entry.attributes;
    entry.headerTime = entry.dosTime;
    entry.stamp = FileStamp{};
    entry.leftOut = DirEntry::LeftOut::no;
    entry.error = 0;
    if (!directory && (mask & FIND_STAMPS) != 0) {
        // Which file this is and its version, for a move's deletion: from the file itself.
        const std::string path = directoryPart + name;
        const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const int handle = nt_io::addHandle(h);
            stampOfOpenFile(handle, entry.stamp);
            nt_io::dropHandle(handle);
            CloseHandle(h);
        }
    }
    return true;
}

// errno after a search that ends: 0 when there was nothing (more) to find, else the reason.
void noteSearchEnd() {
    const DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME) {
        errno = 0;
    } else {
        nt_io::setErrnoFromLastError();
    }
}

}  // namespace

DirSearch* findFirst(const char* pattern, unsigned attributeMask, DirEntry& entry) {
    pollSignals();
    const nt_io::HostPath path(pattern);
    errno = 0;
    if (path == nullptr) return nullptr;
    const char* end = path;   // just past the directory part: after the last '\' or a drive's ':'
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || (*p == ':' && p == path + 1)) end = p + 1;
    if (*end == '\0') return nullptr;
    const std::string listing = std::string(path, size_t(end - path)) + "*";
    DirSearch* search = new DirSearch;
    search->directory.assign(path, size_t(end - path));
    search->pattern = end;
    search->mask = attributeMask;
    search->find = FindFirstFileA(listing.c_str(), &search->data);
    if (search->find == INVALID_HANDLE_VALUE) {
        noteSearchEnd();
        delete search;
        return nullptr;
    }
    search->first = true;
    return withFirstEntry(search, entry);
}

bool findNext(DirSearch* search, DirEntry& entry) {
    errno = 0;
    if (search->find == INVALID_HANDLE_VALUE) return false;
    for (;;) {
        pollSignals();
        if (search->first) {
            search->first = false;
        } else if (!FindNextFileA(search->find, &search->data)) {
            noteSearchEnd();
            return false;
        }
        if (describe(search->data, search->directory, search->pattern, search->mask, entry)) return true;
    }
}

void findClose(DirSearch* search) {
    if (search == nullptr) return;
    if (search->find != INVALID_HANDLE_VALUE) FindClose(search->find);
    delete search;
}
