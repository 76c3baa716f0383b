// select/file_list.h - the selection: every file, directory or volume label to be added, built
// from the file specs of the run (wildcards, -r, list files, -x), and the three forms of an
// entry's name: full (for opening), display (for messages) and stored (for the header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/messages.h"
#include "platform/platform.h"

enum EntryStatus : uint8_t {
    statusArchived = 0x01,  // written into the new archive in this run
    statusKept = 0x02,      // already in the archive and left unchanged
    statusFailed = 0x04,    // archiving it failed
    statusRemoved = 0x08,   // a directory removed after a move
};

struct FileEntry {
    uint32_t size = 0;          // length in bytes as the directory search reported it
    FileEntry* next = nullptr;
    char* name = nullptr;       // directory part of the spec as typed + the found name
    uint16_t time = 0;          // DOS time of last write
    uint16_t date = 0;          // DOS date of last write
    uint8_t attributes = 0;     // DOS attribute byte
    uint16_t headerMode = 0;    // accessMode of its header, as the platform's host byte stores it
    uint32_t headerTime = 0;    // fileTime of its header, likewise
    uint8_t status = 0;         // EntryStatus bits
    bool tooLarge = false;      // search results only: 4 GiB or more, never selected
    bool symbolicLink = false;  // search results only: reached through a symbolic link
    bool unstorableName = false; // search results only: the name holds a backslash
    DirEntry::LeftOut leftOut = DirEntry::LeftOut::no;   // search results only: not a file to archive
    int error = 0;              // search results only: the errno of a failed look-up
    FileStamp stamp;            // the version found, and once it was read, the version read

    uint32_t dosTime() const { return uint32_t(date) << 16 | time; }
};

struct NameIndex;

// Insertion-ordered singly linked list; owns its entries and their names. Entries are only
// appended (appendEntry), never reordered or removed.
struct FileList {
    FileEntry* head = nullptr;
    FileEntry* tail = nullptr;
    FileList() = default;
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;
    ~FileList();

    // Look-up tables over the names and the stored names, built on the first search and
    // kept up to date as entries are appended; private to file_list.cpp.
    NameIndex* names = nullptr;
    NameIndex* storedNames = nullptr;
};

extern FileList selection;

// Appends a new entry (a heap copy of name; upper-cased where the build profile says so).
FileEntry& appendEntry(FileList& list, const char* name, const FileEntry& record);

// Appends every file the spec selects. A first byte found in markers makes the spec name list
// files. The spec equal to the archive name selects nothing and, unless quiet, reports
// "Can't add archive %s to itself" (7). With -r (selectionRules.recurse) or wholeTree the
// subdirectories are searched too. Paths that do not fit the path buffers are reported as too long (1) and left out.
// Unless quiet, a spec whose directory part does not exist, or one without wildcards that
// finds nothing existing, is reported as "Can't find %s" (1); a wildcard that matches
// nothing is not. A list file that cannot be opened or read ends the selection: the failure
// returned, for the driver to stop the run with.
FileFailure addSpec(FileList& list, const char* spec, const char* markers, bool quiet, bool wholeTree = false);

// Whether the directory part of spec (merged with the base directory) is an existing
// directory; a spec without one is in the current directory, which is.
bool directoryPartExists(const char* spec);

// Appends one entry per directory entry matching spec (merged with the base directory),
// holding the bare found name. "." and ".." are never taken, nor, where the build profile
// hides them, other names beginning with a dot. Returns 0, or the errno of a directory that
// could not be read (not one that is not there).
int scanDirectory(FileList& list, const char* spec, unsigned attributeMask);

// Appends path with the record's size, time, date and attributes unless it is empty, already
// in list, the archive (the same file, whatever the name it is reached by), a temporary
// archive or excluded by -x. A file too large for the format, or whose full name does not fit,
// is reported (1) and left out; so is a name whose look-up failed. A FIFO, socket, device, a
// dangling link or link loop, and with -a1 a link to a directory, get a note and are left out.
// named: path was given as it stands (no wildcard), so the archive found there is the error
// "Can't add archive %s to itself" (7); found by a wildcard it is left out silently.
void addFoundFile(FileList& list, const char* path, const FileEntry& record, bool named = false);

// Adds every non-empty line of the list file as a spec; "@" marks further list files there.
// The failure of a list file that cannot be opened or read is returned.
FileFailure readListFile(FileList& list, const char* name);

// The entry's name joined with the base directory; the name itself without one.
const char* fullName(const FileEntry& entry);
// By -jl: the name part (-jl), the name as selected (-jl1), or the full name.
const char* displayName(const FileEntry& entry);
// By -e: the name part (-e), the name as selected (-e1), or the full name; then trimmed by -jf,
// with a ".." inside resolved by the text (storedPathOf): every stored name extracts.
const char* storedName(const FileEntry& entry);
// The text of the three may lie in one shared buffer, valid until the next call for another
// entry.

// First entry whose name (or stored name) is the same name as path. Under the POSIX rules
// bytes compare exactly, except that '\' and '/' are the same separator; under the DOS rules
// ASCII letters are folded and every other byte compares exactly.
FileEntry* findByName(FileList& list, const char* path);
FileEntry* findByStoredName(FileList& list, const char* name);

// Whether two names are the same name by the rules of findByName.
bool sameName(const char* a, const char* b);

// True when the name part of path begins with "ARJTEMP.$" in any letter case.
bool isTempName(const char* path);

// The volume label of the drive for -$, as the directory search reports it on "c:\\*.*" (the
// drive '?': "\\*.*", the current drive) with the mask 0x3F: a transient entry whose name lives
// in `name`, for a header-only entry. False when there is none: POSIX has no labels, and the NT
// search reports none.
bool findVolumeLabel(char drive, FileEntry& label, std::string& name);
