// platform/dos32/file_info.cpp - DOS date-times, the DOS attribute byte, and the name
// operations (delete, remove directory, rename, replace) over INT 21h.
//
// DOS keeps file times as DOS date-times in local time, so they pass unchanged; it knows no
// time zone, so a Unix time is the local time counted as if it were UTC (dos_io::unixOfLocal).
// DOS has no inode and no links: the identity of a file is its canonical full path (AH=60h),
// its version the time stamp and size in its directory entry.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/common/dos_time.h"
#include "platform/dos32/dos_io.h"
#include "platform/platform.h"

namespace {

// A stable number for a canonical path (FNV-1a), the inode of a file that has none.
uint64_t pathNumber(const std::string& path) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

uint64_t driveOf(const std::string& canonical) {
    return canonical.size() >= 2 && canonical[1] == ':' ? uint64_t(canonical[0]) : 0;
}

bool identityOfName(const char* name, uint64_t& device, uint64_t& inode) {
    std::string canonical;
    if (!nameExists(name) || !dos_io::trueName(name, canonical)) return false;
    device = driveOf(canonical);
    inode = pathNumber(canonical);
    return true;
}

// AX=4300h: the attributes of a name.
bool attributesOf(const char* name, uint16_t& attributes) {
    if (!dos_io::putName(name, dos_io::NAME_A)) return false;
    RealModeRegisters r = dos_io::registers(0x4300);
    r.edx = dos_io::NAME_A;
    if (!dos_io::call(r)) return false;
    attributes = uint16_t(r.ecx);
    return true;
}

bool renameDos(const char* from, const char* to) {
    if (!dos_io::putName(from, dos_io::NAME_A) || !dos_io::putName(to, dos_io::NAME_B)) return false;
    RealModeRegisters r = dos_io::registers(0x5600);
    r.edx = dos_io::NAME_A;
    r.edi = dos_io::NAME_B;
    return dos_io::call(r);
}

// A free name beside `to` for the old file while the new one takes its name.
bool asideName(const char* to, char (&aside)[256]) {
    const char* start = to;
    for (const char* p = to; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    const size_t directory = size_t(start - to);
    for (int i = 0; i < 100; ++i) {
        if (directory + 13 > sizeof aside) return false;
        memcpy(aside, to, directory);
        snprintf(aside + directory, sizeof aside - directory, "PLOVOLD.$%02d", i);
        if (!nameExists(aside)) return true;
    }
    return false;
}

}  // namespace

// --- file times -----------------------------------------------------------------------------

uint32_t toDosTime(int64_t unixTime) {
    if (unixTime < 0) return dos_time::FIRST;
    if (unixTime > int64_t(5000000000LL)) return dos_time::LAST;   // far beyond 2107
    int year;
    unsigned month, day, hour, minute, second, weekday;
    dos_io::localOfUnix(unixTime, year, month, day, hour, minute, second, weekday);
    return dos_time::ofLocalTime(year, month, day, hour, minute, second);
}

int64_t fromDosTime(uint32_t dosTime) {
    return dos_io::unixOfLocal(int(1980 + (dosTime >> 25)), (dosTime >> 21) & 0x0F, (dosTime >> 16) & 0x1F,
                               (dosTime >> 11) & 0x1F, (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2);
}

bool getFileTime(int handle, uint32_t& dosTime) { return dos_io::handleTime(handle, dosTime); }

bool setFileTime(int handle, uint32_t dosTime) {
    // Buffered bytes written later would move the time stamp again; DOS itself stamps the
    // entry at the close of a handle written to, unless the time was set after the last write.
    dos_io::flushHandle(handle);
    RealModeRegisters r = dos_io::registers(0x5701);
    r.ebx = uint32_t(handle);
    r.ecx = dosTime & 0xFFFF;
    r.edx = dosTime >> 16;
    return dos_io::call(r);
}

// AH=2Ah date, AH=2Ch time; the date is read again when the day changed in between.
uint32_t currentDosTime() {
    for (;;) {
        RealModeRegisters date = dos_io::registers(0x2A00);
        realModeInterrupt(0x21, &date);
        RealModeRegisters time = dos_io::registers(0x2C00);
        realModeInterrupt(0x21, &time);
        RealModeRegisters again = dos_io::registers(0x2A00);
        realModeInterrupt(0x21, &again);
        if ((again.edx & 0xFFFF) != (date.edx & 0xFFFF)) continue;
        const int year = int(date.ecx & 0xFFFF);
        return dos_time::ofLocalTime(year, (date.edx >> 8) & 0xFF, date.edx & 0xFF, (time.ecx >> 8) & 0xFF,
                                     time.ecx & 0xFF, (time.edx >> 8) & 0xFF);
    }
}

uint32_t headerTimeOf(int64_t unixTime, unsigned hostOs) {
    if (hostOs != 2) return toDosTime(unixTime);
    return unixTime < 0 ? 0 : unixTime > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(unixTime);
}

uint32_t currentHeaderTime(unsigned hostOs) {
    const uint32_t now = currentDosTime();
    return hostOs != 2 ? now : uint32_t(fromDosTime(now));
}

// --- attributes -----------------------------------------------------------------------------

bool nameExists(const char* name) {
    uint16_t attributes;
    return attributesOf(name, attributes);
}

bool getAttributes(const char* name, uint8_t& attributes) {
    uint16_t all;
    if (!attributesOf(name, all)) return false;
    attributes = uint8_t(all & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_ARCHIVE));
    return true;
}

bool setAttributes(const char* name, uint8_t attributes) {
    if (!dos_io::putName(name, dos_io::NAME_A)) return false;
    RealModeRegisters r = dos_io::registers(0x4301);
    r.edx = dos_io::NAME_A;
    r.ecx = attributes & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
    return dos_io::call(r);
}

// --- names ----------------------------------------------------------------------------------

bool removeFile(const char* name) {
    if (!dos_io::putName(name, dos_io::NAME_A)) return false;
    RealModeRegisters r = dos_io::registers(0x4100);
    r.edx = dos_io::NAME_A;
    return dos_io::call(r);
}

bool removeDirectory(const char* name) {
    if (!dos_io::putName(name, dos_io::NAME_A)) return false;
    RealModeRegisters r = dos_io::registers(0x3A00);
    r.edx = dos_io::NAME_A;
    return dos_io::call(r);
}

// AH=56h refuses an existing target by itself.
bool renameFile(const char* from, const char* to) { return renameDos(from, to); }

// DOS renames only to a free name, and a delete before the rename would leave neither file
// under `to` when the rename then fails. So the old file first moves aside to a free name in
// its own directory, the new one takes its name, and only then is the old one deleted; when
// the second rename fails the old file is moved back. At every step one of the two files is
// under `to` or beside it. The caller has applied the read-only rule (-ha) already: the old
// file's attributes are cleared for its deletion.
bool replaceFile(const char* from, const char* to) {
    if (!nameExists(to)) return renameDos(from, to);
    char aside[256];
    if (!asideName(to, aside)) {
        errno = EEXIST;
        return false;
    }
    if (!renameDos(to, aside)) return false;
    if (!renameDos(from, to)) {
        const int saved = errno;
        renameDos(aside, to);
        errno = saved;
        return false;
    }
    if (!removeFile(aside)) {
        setAttributes(aside, ATTR_ARCHIVE);
        removeFile(aside);
    }
    return true;
}

// DOS has no links.
bool linkFile(const char*, const char*) {
    errno = EPERM;
    return false;
}

// A rename is written to the directory at once; DOS keeps no directory cache of its own.
bool syncDirectoryOf(const char*) { return true; }

bool fileIdentity(const char* name, uint64_t& device, uint64_t& inode) { return identityOfName(name, device, inode); }

bool resolveSymbolicLink(const char*, char*, size_t) { return false; }

// DOS files have no owner and no access rights.
bool copyAccessRights(const char*, int) { return true; }

// Locks under SHARE are mandatory: they would stop our own reads of the archive through another
// handle. DOS runs one program at a time anyway.
bool lockFile(int) { return false; }

bool namesOpenFile(const char* name, int handle) {
    std::string canonical;
    const std::string& opened = dos_io::pathOf(handle);
    return !opened.empty() && nameExists(name) && dos_io::trueName(name, canonical) && canonical == opened;
}

bool isSameFile(const char* first, const char* second) {
    std::string a, b;
    return nameExists(first) && nameExists(second) && dos_io::trueName(first, a) && dos_io::trueName(second, b) &&
           a == b;
}

// --- file versions --------------------------------------------------------------------------

bool stampOfOpenFile(int handle, FileStamp& stamp) {
    uint32_t dosTime;
    if (!dos_io::handleTime(handle, dosTime)) return false;
    const int64_t length = fileLength(handle);
    if (length < 0) return false;
    const std::string& path = dos_io::pathOf(handle);
    stamp = FileStamp{};
    stamp.device = driveOf(path);
    stamp.inode = pathNumber(path);
    stamp.modified = fromDosTime(dosTime) * 1000000000LL;
    stamp.changed = stamp.modified;
    stamp.size = length;
    return true;
}

// DOS runs one program at a time: between the check and the removal nothing else can change
// the file.
RemoveOutcome removeFileIfSame(const char* name, const FileStamp& stamp, bool makeWritable) {
    const int handle = openFileForReading(name, false);
    if (handle < 0) return RemoveOutcome::failed;
    FileStamp now;
    const bool known = stampOfOpenFile(handle, now);
    closeFile(handle);
    if (!known) return RemoveOutcome::failed;
    if (!sameVersion(stamp, now)) return RemoveOutcome::changed;
    if (makeWritable) {
        uint8_t attributes;
        if (getAttributes(name, attributes) && (attributes & ATTR_READ_ONLY) != 0)
            setAttributes(name, uint8_t(attributes & ~ATTR_READ_ONLY));
    }
    return removeFile(name) ? RemoveOutcome::removed : RemoveOutcome::failed;
}
