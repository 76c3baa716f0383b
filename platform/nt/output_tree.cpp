// platform/nt/output_tree.cpp - creating files and directories below a destination without
// following a reparse point (symbolic link, junction) there.
//
// Every directory on the way is opened with FILE_FLAG_OPEN_REPARSE_POINT and checked: a reparse
// point or a file where a directory belongs stops the entry. The handle is held, sharing no
// delete, while the entry is written: the system refuses to rename or remove a directory while
// a handle to it or to anything below it is open, so the checked path cannot be swapped for a
// link under us. Files are created with CREATE_NEW under a temporary name and moved into place
// with MoveFileExA once their data checked, replacing an existing file only when allowed.
//
// Names from an archive that the system would read as something else are refused (EINVAL):
// a ':' (an alternate data stream or a drive), the characters that no file name may hold,
// trailing dots or spaces (which the system drops), and the device names CON, PRN, AUX, NUL,
// COM1 to COM9 and LPT1 to LPT9, with or without an extension.
#include <io.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/common/host_names.h"
#include "platform/nt/nt_io.h"
#include "platform/platform.h"

namespace {

void (*stopCleanup)() = nullptr;
UINT stopExitCode = 2;
ImmediateStopMessages stopMessages = {nullptr, nullptr, false};
CRITICAL_SECTION stopHold;   // held by the main thread around a step the cleanup must see whole

bool acceptableName(const char* name) {
    if (strcmp(name, ".") == 0) return true;
    const size_t length = strlen(name);
    if (length == 0 || name[length - 1] == '.' || name[length - 1] == ' ') return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || strchr("<>:\"/\\|?*", c) != nullptr) return false;
    }
    return !host_names::isDeviceName(name);
}

// The full path of name in the directory open on handle; false (errno set) when it cannot be.
bool pathIn(int directory, const char* name, char (&path)[MAX_PATH]) {
    if (!acceptableName(name)) {
        errno = EINVAL;
        return false;
    }
    char base[MAX_PATH];
    if (!nt_io::pathOf(directory, base)) {
        errno = EBADF;
        return false;
    }
    const size_t baseLength = strlen(base);
    const bool same = strcmp(name, ".") == 0;
    const size_t need = baseLength + (same ? 0 : 1 + strlen(name));
    if (need >= sizeof path) {
        errno = ENAMETOOLONG;
        return false;
    }
    strcpy(path, base);
    if (!same) {
        if (baseLength == 0 || path[baseLength - 1] != '\\') strcat(path, "\\");
        strcat(path, name);
    }
    return true;
}

bool samePath(const char* a, const char* b) {
    const size_t la = strlen(a), lb = strlen(b);
    return la == lb && host_names::sameLetters(a, b, la);
}

// Opens a directory itself, never what a reparse point there leads to. With expected set, the
// directory must really be there (the final path of its parent and its name).
int openDirectoryAt(const char* path, bool followLinks, const char* expected = nullptr) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileA(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                           SYNCHRONIZE, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        h = CreateFileA(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share,
                        nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        nt_io::setErrnoFromLastError();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        nt_io::setErrnoFromLastError();
        CloseHandle(h);
        return -1;
    }
    if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        errno = ELOOP;
        return -1;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(h);
        errno = ENOTDIR;
        return -1;
    }
    // Where the handle really is: a link that the system followed without saying so (wine does
    // so for the links of the host's file system) shows as another path than the one asked for.
    char final[MAX_PATH + 8];
    const DWORD length = GetFinalPathNameByHandleA(h, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof final) {
        CloseHandle(h);
        errno = ENAMETOOLONG;
        return -1;
    }
    nt_io::plainFinalPath(final);
    const char* real = final;
    if (expected != nullptr && !samePath(real, expected)) {
        CloseHandle(h);
        errno = ELOOP;
        return -1;
    }
    return nt_io::addHandle(h, real);
}

BOOL WINAPI stopOnControlEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        EnterCriticalSection(&stopHold);
        if (stopCleanup) stopCleanup();
        const bool isBreak = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
        const char* const message = isBreak ? stopMessages.onBreak : stopMessages.onTerminate;
        if (message != nullptr) {
            DWORD written = 0;
            WriteFile(GetStdHandle(stopMessages.toStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), message,
                      DWORD(strlen(message)), &written, nullptr);
        }
        // Not ExitProcess: the main thread may hold the C runtime's locks.
        TerminateProcess(GetCurrentProcess(), stopExitCode);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

int openDestinationDirectory(const char* path) {
    if (path == nullptr || *path == '\0') return openDirectoryAt(".", true);
    std::string prefix;
    for (const char* p = path;; ++p) {
        if (*p == '\0' || *p == '/' || *p == '\\') {
            if (!prefix.empty() && prefix.back() != ':') CreateDirectoryA(prefix.c_str(), nullptr);
        }
        if (*p == '\0') break;
        prefix += *p == '/' ? '\\' : *p;
    }
    return openDirectoryAt(prefix.c_str(), true);
}

int openDirectoryIn(int directory, const char* name, bool create, unsigned) {
    char path[MAX_PATH];
    if (!pathIn(directory, name, path)) return -1;
    int handle = openDirectoryAt(path, false, path);
    if (handle < 0 && errno == ENOENT && create) {
        if (CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
            handle = openDirectoryAt(path, false, path);
    }
    return handle;
}

bool makeDirectoryIn(int directory, const char* name, unsigned) {
    char path[MAX_PATH];
    if (!pathIn(directory, name, path)) return false;
    if (CreateDirectoryA(path, nullptr)) return true;
    nt_io::setErrnoFromLastError();
    return false;
}

EntryKind entryKindIn(int directory, const char* name, int64_t* unixTime) {
    char path[MAX_PATH];
    if (!pathIn(directory, name, path)) return EntryKind::none;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return EntryKind::none;
    if (unixTime) *unixTime = nt_io::unixTimeOf(data.ftLastWriteTime);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::other;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::directory : EntryKind::file;
}

int createNewFileIn(int directory, const char* name) {
    char path[MAX_PATH];
    if (!pathIn(directory, name, path)) return -1;
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        nt_io::setErrnoFromLastError();
        return -1;
    }
    return nt_io::addHandle(h, path);
}

bool renameIn(int directory, const char* from, const char* to, bool mayReplace) {
    char source[MAX_PATH], target[MAX_PATH];
    if (!pathIn(directory, from, source) || !pathIn(directory, to, target)) return false;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (mayReplace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(source, target, flags)) return true;
    nt_io::setErrnoFromLastError();
    return false;
}

bool removeIn(int directory, const char* name) {
    char path[MAX_PATH];
    return pathIn(directory, name, path) && DeleteFileA(path) != 0;
}

bool setUnixTime(int handle, int64_t unixTime) {
    const FILETIME written = nt_io::fileTimeOf(unixTime < 0 ? 0 : unixTime);
    return SetFileTime(nt_io::handleOf(handle), nullptr, nullptr, &written) != 0;
}

// Only the owner's write bit has a counterpart: the read-only attribute.
bool setAccessMode(int handle, unsigned mode) {
    if (mode & 0200) return true;
    const HANDLE h = nt_io::handleOf(handle);
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return false;
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_NORMAL);
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

unsigned creationMask() { return 0; }

bool runsAsSuperUser() { return false; }

bool writeHandle(int handle, const void* buffer, size_t count) {
    return nt_io::writeAll(nt_io::handleOf(handle), buffer, count);
}

bool closeChecked(int handle) {
    const bool closed = CloseHandle(nt_io::handleOf(handle)) != 0;
    nt_io::dropHandle(handle);
    return closed;
}

int standardOutputHandle() {
    static int handle = -1;
    fflush(stdout);
    if (handle < 0) handle = nt_io::addHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    return handle;
}

bool isConsole(FILE* stream) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0;
}

bool formatLocalTime(int64_t unixTime, char (&text)[20]) {
    const FILETIME utc = nt_io::fileTimeOf(unixTime < 0 ? 0 : unixTime);
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return false;
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", local.wYear % 10000u, local.wMonth, local.wDay,
             local.wHour, local.wMinute, local.wSecond);
    return true;
}

bool splitUnixTime(int64_t unixTime, bool utc, struct tm& parts) {
    const FILETIME when = nt_io::fileTimeOf(unixTime < 0 ? 0 : unixTime);
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&when, &universal)) return false;
    if (!utc && !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) return false;
    const SYSTEMTIME& s = utc ? universal : local;
    parts = {};
    parts.tm_year = s.wYear - 1900;
    parts.tm_mon = s.wMonth - 1;
    parts.tm_mday = s.wDay;
    parts.tm_hour = s.wHour;
    parts.tm_min = s.wMinute;
    parts.tm_sec = s.wSecond;
    parts.tm_wday = s.wDayOfWeek;
    return true;
}

void installImmediateStop(void (*cleanup)(), int exitCode, const ImmediateStopMessages& messages) {
    InitializeCriticalSection(&stopHold);
    stopCleanup = cleanup;
    stopExitCode = UINT(exitCode);
    stopMessages = messages;
    SetConsoleCtrlHandler(stopOnControlEvent, TRUE);
}

void deferImmediateStop() {
    if (stopCleanup) EnterCriticalSection(&stopHold);
}

void allowImmediateStop() {
    if (stopCleanup) LeaveCriticalSection(&stopHold);
}

unsigned long processId() { return GetCurrentProcessId(); }
