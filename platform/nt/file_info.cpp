// platform/nt/file_info.cpp - DOS date-times, the DOS attribute byte, and the name operations
// (delete, remove directory, rename, replace) over KERNEL32.
//
// The DOS date-time word itself is platform/common/dos_time.h. The local time of a moment
// follows the time zone's rule for that date (daylight saving time of the summer for a summer
// file, also in winter).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/common/dos_time.h"
#include "platform/nt/nt_io.h"
#include "platform/platform.h"

namespace {

constexpr int64_t UNIX_EPOCH_IN_FILETIME = 116444736000000000LL;   // 1970-01-01 in 100 ns
constexpr int64_t TICKS_PER_SECOND = 10000000;

uint32_t dosTimeOfLocal(const SYSTEMTIME& local) {
    return dos_time::ofLocalTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

// Identity of the file a name leads to: volume serial number and file index.
bool identityOf(HANDLE h, uint64_t& volume, uint64_t& index) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

bool identityOfName(const char* name, uint64_t& volume, uint64_t& index) {
    const nt_io::HostPath path(name);
    if (path == nullptr) return false;
    const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = identityOf(h, volume, index);
    CloseHandle(h);
    return known;
}

}  // namespace

namespace nt_io {

int64_t unixTimeOf(const FILETIME& utc) {
    const int64_t ticks = int64_t(uint64_t(utc.dwHighDateTime) << 32 | utc.dwLowDateTime);
    const int64_t since = ticks - UNIX_EPOCH_IN_FILETIME;
    return since >= 0 ? since / TICKS_PER_SECOND : -((-since + TICKS_PER_SECOND - 1) / TICKS_PER_SECOND);
}

FILETIME fileTimeOf(int64_t unixTime) {
    const uint64_t ticks = uint64_t(unixTime * TICKS_PER_SECOND + UNIX_EPOCH_IN_FILETIME);
    FILETIME t;
    t.dwLowDateTime = DWORD(ticks);
    t.dwHighDateTime = DWORD(ticks >> 32);
    return t;
}

uint32_t dosTimeOf(const FILETIME& utc) {
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return int32_t(utc.dwHighDateTime) < 0 ? dos_time::FIRST : dos_time::LAST;
    return dosTimeOfLocal(local);
}

}  // namespace nt_io

// --- file times -----------------------------------------------------------------------------

uint32_t toDosTime(int64_t unixTime) {
    if (unixTime < 0) return dos_time::FIRST;
    if (unixTime > int64_t(5000000000LL)) return dos_time::LAST;   // far beyond 2107
    return nt_io::dosTimeOf(nt_io::fileTimeOf(unixTime));
}

int64_t fromDosTime(uint32_t dosTime) {
    const dos_time::Fields f = dos_time::unpack(dosTime);
    SYSTEMTIME local = {};
    local.wYear = WORD(f.year);
    local.wMonth = WORD(f.month);
    local.wDay = WORD(f.day);
    local.wHour = WORD(f.hour);
    local.wMinute = WORD(f.minute);
    local.wSecond = WORD(f.second);
    SYSTEMTIME universal;
    FILETIME utc;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) || !SystemTimeToFileTime(&universal, &utc)) {
        // Out of range fields (month 0, day 31 of a short month): as DOS, via the date's parts.
        FILETIME localTime;
        if (!DosDateTimeToFileTime(WORD(dosTime >> 16), WORD(dosTime), &localTime) ||
            !LocalFileTimeToFileTime(&localTime, &utc))
            return -1;
    }
    return nt_io::unixTimeOf(utc);
}

bool getFileTime(int handle, uint32_t& dosTime) {
    FILETIME written;
    if (!GetFileTime(nt_io::handleOf(handle), nullptr, nullptr, &written)) return false;
    dosTime = nt_io::dosTimeOf(written);
    return true;
}

bool setFileTime(int handle, uint32_t dosTime) {
    // Buffered bytes written later would move the time stamp again.
    nt_io::flushHandle(handle);
    const FILETIME written = nt_io::fileTimeOf(fromDosTime(dosTime));
    return SetFileTime(nt_io::handleOf(handle), nullptr, nullptr, &written) != 0;
}

uint32_t currentDosTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return dosTimeOfLocal(now);
}

// --- attributes -----------------------------------------------------------------------------

bool nameExists(const char* name) {
    const nt_io::HostPath path(name);
    return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool getAttributes(const char* name, uint8_t& attributes) {
    const nt_io::HostPath path(name);
    if (path == nullptr) return false;
    const DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    attributes = uint8_t(a & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_ARCHIVE));
    return true;
}

bool setAttributes(const char* name, uint8_t attributes) {
    const nt_io::HostPath path(name);
    if (path == nullptr) return false;
    DWORD a = attributes & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
    if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesA(path, a) != 0;
}

// --- names ----------------------------------------------------------------------------------

bool removeFile(const char* name) {
    const nt_io::HostPath path(name);
    return path != nullptr && DeleteFileA(path) != 0;
}

bool removeDirectory(const char* name) {
    const nt_io::HostPath path(name);
    return path != nullptr && RemoveDirectoryA(path) != 0;
}

bool renameFile(const char* from, const char* to) {
    const nt_io::HostPath source(from);
    const nt_io::HostPath target(to);
    return source != nullptr && target != nullptr && MoveFileExA(source, target, MOVEFILE_WRITE_THROUGH) != 0;
}

// The caller has applied the read-only rule (-ha) already: the system's own refusal to replace a
// read-only file is lifted for the move, and the attribute put back when the move fails.
bool replaceFile(const char* from, const char* to) {
    const nt_io::HostPath source(from);
    const nt_io::HostPath target(to);
    if (source == nullptr || target == nullptr) return false;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExA(source, target, flags)) return true;
    const DWORD old = GetFileAttributesA(target);
    if (old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_READONLY) == 0) return false;
    if (!SetFileAttributesA(target, old & ~DWORD(FILE_ATTRIBUTE_READONLY))) return false;
    if (MoveFileExA(source, target, flags)) return true;
    SetFileAttributesA(target, old);
    return false;
}

bool linkFile(const char* from, const char* to) {
    const nt_io::HostPath source(from);
    const nt_io::HostPath target(to);
    return source != nullptr && target != nullptr && CreateHardLinkA(target, source, nullptr) != 0;
}

// Directory entries are made durable with the file system's own journal; MOVEFILE_WRITE_THROUGH
// has waited for the move already.
bool syncDirectoryOf(const char*) { return true; }

bool fileIdentity(const char* name, uint64_t& device, uint64_t& inode) {
    return identityOfName(name, device, inode);
}

bool resolveSymbolicLink(const char* name, char* out, size_t size) {
    const nt_io::HostPath path(name);
    if (path == nullptr) return false;
    const DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char target[MAX_PATH + 8];
    const DWORD length = GetFinalPathNameByHandleA(h, target, sizeof target, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (length == 0 || length >= sizeof target) return false;
    nt_io::plainFinalPath(target);
    const char* plain = target;
    if (strlen(plain) >= size) return false;
    strcpy(out, plain);
    return true;
}

// A new file takes the access rights that its directory hands down, as the old archive did.
bool copyAccessRights(const char*, int) { return true; }

// Byte-range locks on NT are mandatory: they would stop our own reads of the archive through
// another handle. The identity check alone narrows the race.
bool lockFile(int) { return false; }

bool namesOpenFile(const char* name, int handle) {
    uint64_t volume, index, openVolume, openIndex;
    return identityOfName(name, volume, index) && identityOf(nt_io::handleOf(handle), openVolume, openIndex) &&
           volume == openVolume && index == openIndex;
}

bool isSameFile(const char* first, const char* second) {
    uint64_t va, ia, vb, ib;
    return identityOfName(first, va, ia) && identityOfName(second, vb, ib) && va == vb && ia == ib;
}

// --- file versions --------------------------------------------------------------------------

namespace {

bool stampOfHandle(HANDLE h, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(h, &info) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return false;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    stamp.modified = basic.LastWriteTime.QuadPart * 100;   // 100 ns steps, in nanoseconds
    stamp.changed = basic.ChangeTime.QuadPart * 100;
    stamp.size = int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    stamp.accessTime = nt_io::unixTimeOf(info.ftLastAccessTime);
    stamp.creationTime = nt_io::unixTimeOf(info.ftCreationTime);
    return true;
}

}  // namespace

uint32_t headerTimeOf(int64_t unixTime, unsigned hostOs) {
    if (hostOs != 2) return toDosTime(unixTime);
    return unixTime < 0 ? 0 : unixTime > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(unixTime);
}

uint32_t currentHeaderTime(unsigned hostOs) {
    if (hostOs != 2) return currentDosTime();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return uint32_t(nt_io::unixTimeOf(now));
}

bool stampOfOpenFile(int handle, FileStamp& stamp) { return stampOfHandle(nt_io::handleOf(handle), stamp); }

// The file is opened (sharing no delete, so nobody can rename or remove it meanwhile), checked
// through that handle and deleted through it: what is removed is the very file checked.
RemoveOutcome removeFileIfSame(const char* name, const FileStamp& stamp, bool makeWritable) {
    const nt_io::HostPath path(name);
    if (path == nullptr) return RemoveOutcome::failed;
    const HANDLE h = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return RemoveOutcome::failed;
    RemoveOutcome outcome = RemoveOutcome::failed;
    FileStamp now;
    if (stampOfHandle(h, now)) {
        if (!sameVersion(stamp, now)) {
            outcome = RemoveOutcome::changed;
        } else {
            FILE_BASIC_INFO basic;
            if (makeWritable && GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
                basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
                if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
                SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
            }
            FILE_DISPOSITION_INFO gone;
            gone.DeleteFile = TRUE;
            if (SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone))
                outcome = RemoveOutcome::removed;
        }
    }
    CloseHandle(h);
    return outcome;
}
