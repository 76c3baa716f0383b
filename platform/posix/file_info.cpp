// platform/posix/file_info.cpp - DOS date-times, the DOS attribute byte made from stat, and
// the name operations (delete, remove directory, rename, replace).
// The DOS date-time word itself is platform/common/dos_time.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/common/dos_time.h"
#include "platform/platform.h"
#include "platform/posix/posix_io.h"

// --- file times -----------------------------------------------------------------------------

uint32_t toDosTime(int64_t unixTime) {
    // Converts to time_t and back to catch a value that a narrower time_t cannot hold; localtime_r
    // fails when the year does not fit tm_year. In both cases the sign picks the end of the DOS
    // range, so INT64_MIN gives FIRST and INT64_MAX gives LAST.
    const time_t t = time_t(unixTime);
    struct tm local;
    if (int64_t(t) != unixTime || localtime_r(&t, &local) == nullptr)
        return unixTime < 0 ? dos_time::FIRST : dos_time::LAST;
    const unsigned second = local.tm_sec > 59 ? 59 : unsigned(local.tm_sec);   // leap second
    // struct tm counts years from 1900 and months from 0: December 2026 arrives as 126 and 11 and
    // is passed on as 2026 and 12.
    return dos_time::ofLocalTime(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
                                 unsigned(local.tm_hour), unsigned(local.tm_min), second);
}

int64_t fromDosTime(uint32_t dosTime) {
    const dos_time::Fields f = dos_time::unpack(dosTime);
    struct tm local = {};
    local.tm_year = int(f.year) - 1900;
    local.tm_mon = int(f.month) - 1;
    local.tm_mday = int(f.day);
    local.tm_hour = int(f.hour);
    local.tm_min = int(f.minute);
    local.tm_sec = int(f.second);
    // -1 lets mktime work out whether summer time held on that date; 0 would shift summer stamps
    // in zones that observe it.
    local.tm_isdst = -1;
    return int64_t(mktime(&local));
}

bool getFileTime(int handle, uint32_t& dosTime) {
    struct stat st;
    if (fstat(handle, &st) != 0) return false;
    dosTime = toDosTime(int64_t(st.st_mtime));
    return true;
}

bool setFileTime(int handle, uint32_t dosTime) {
    // Buffered bytes written later would move the time stamp again.
    posix_io::flushHandle(handle);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;   // the access time stays
    times[1].tv_sec = time_t(fromDosTime(dosTime));
    times[1].tv_nsec = 0;
    return futimens(handle, times) == 0;
}

uint32_t currentDosTime() { return toDosTime(int64_t(time(nullptr))); }

uint32_t currentHeaderTime(unsigned hostOs) { return headerTimeOf(int64_t(time(nullptr)), hostOs); }

// Host 2 gets Unix seconds in UTC, any other host a DOS word in local time. Both are plain 32-bit
// values, so whoever reads one must know the host it was made for.
uint32_t headerTimeOf(int64_t unixTime, unsigned hostOs) {
    return hostOs == 2 ? posix_io::unixHeaderTime(unixTime) : toDosTime(unixTime);
}

namespace posix_io {

uint16_t unixHeaderMode(mode_t mode) {
    // The type starts at bit 12, just above the twelve bits kept by 07777. A regular file with
    // mode 04755 gives 0x1000 | 0x9ED = 0x19ED.
    const unsigned type = S_ISREG(mode) ? 0x1000 : S_ISDIR(mode) ? 0x2000 : 0x4000;
    return uint16_t(type | (mode & 07777));
}

uint32_t unixHeaderTime(int64_t unixTime) {
    // Clamped, because a plain cast would wrap: -1 would become 4294967295, and 4294967296 would
    // become 0.
    if (unixTime < 0) return 0;
    if (unixTime > int64_t(UINT32_MAX)) return UINT32_MAX;
    return uint32_t(unixTime);
}

}  // namespace posix_io

// --- attributes -----------------------------------------------------------------------------

bool nameExists(const char* name) {
    const posix_io::HostPath path(name);
    struct stat st;
    // lstat does not follow a link, so a dangling link still counts as a name that is taken.
    return path != nullptr && lstat(path, &st) == 0;
}

bool getAttributes(const char* name, uint8_t& attributes) {
    const posix_io::HostPath path(name);
    struct stat st;
    // stat follows links, so the attributes are those of the target. On failure the caller's value
    // is left untouched.
    if (path == nullptr || stat(path, &st) != 0) return false;
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= ATTR_DIRECTORY;
    if (S_ISREG(st.st_mode)) a |= ATTR_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0) a |= ATTR_READ_ONLY;
    attributes = a;
    return true;
}

// Only the read-only bit has a POSIX counterpart: the owner's write permission.
bool setAttributes(const char* name, uint8_t attributes) {
    const posix_io::HostPath path(name);
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    // Only the owner's bit changes: 0444 without the read-only attribute becomes 0644, and group
    // and others keep what they had.
    const mode_t wanted = (attributes & ATTR_READ_ONLY) ? mode & ~mode_t(S_IWUSR) : mode | S_IWUSR;
    // When the mode is already as wanted there is no chmod, so the call succeeds even on a file
    // whose mode we may not change.
    return wanted == mode || chmod(path, wanted) == 0;
}

// --- names ----------------------------------------------------------------------------------

bool removeFile(const char* name) {
    const posix_io::HostPath path(name);
    return path != nullptr && unlink(path) == 0;
}

bool removeDirectory(const char* name) {
    const posix_io::HostPath path(name);
    return path != nullptr && rmdir(path) == 0;
}

bool renameFile(const char* from, const char* to) {
    const posix_io::HostPath source(from);
    const posix_io::HostPath target(to);
    if (source == nullptr || target == nullptr) return false;
#ifdef RENAME_NOREPLACE
    // The kernel checks the target and renames in one step, so no other process can create the
    // target in between.
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return true;
    // Only errors that can mean the call or its flag is unsupported lead to the fallback; an
    // existing target (EEXIST) ends here.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
    // No atomic form on this file system: a hard link fails on an existing target.
    if (link(source, target) == 0) return unlink(source) == 0;
    if (errno == EEXIST) return false;
    struct stat st;
    // Reached when hard links fail for another reason, such as a file system without them. lstat
    // makes a dangling link count as an existing target.
    if (lstat(target, &st) == 0) return false;
    return rename(source, target) == 0;
}

bool replaceFile(const char* from, const char* to) {
    const posix_io::HostPath source(from);
    const posix_io::HostPath target(to);
    // rename swaps the target in one step, so the name leads to either the old file or the new
    // one. Both names must be on the same file system.
    return source != nullptr && target != nullptr && rename(source, target) == 0;
}

bool fileIdentity(const char* name, uint64_t& device, uint64_t& inode) {
    const posix_io::HostPath path(name);
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return false;
    // An inode number is unique only within its device, so callers must compare both values.
    device = uint64_t(st.st_dev);
    inode = uint64_t(st.st_ino);
    return true;
}

bool resolveSymbolicLink(const char* name, char* out, size_t size) {
    const posix_io::HostPath path(name);
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    char target[PATH_MAX];
    // realpath fails on a dangling link or a loop. The >= keeps room for the final NUL: a size of
    // 10 takes at most 9 characters.
    if (realpath(path, target) == nullptr || strlen(target) >= size) return false;
    strcpy(out, target);
    return true;
}

bool linkFile(const char* from, const char* to) {
    const posix_io::HostPath source(from);
    const posix_io::HostPath target(to);
    return source != nullptr && target != nullptr && link(source, target) == 0;
}

bool copyAccessRights(const char* from, int handle) {
    const posix_io::HostPath path(from);
    struct stat old, now;
    if (path == nullptr || stat(path, &old) != 0 || fstat(handle, &now) != 0) return false;
    if (old.st_uid != now.st_uid || old.st_gid != now.st_gid) {
        // Owner and group are tried first, then the group alone, which an ordinary owner may set
        // to a group they belong to.
        if (fchown(handle, old.st_uid, old.st_gid) != 0 &&
            fchown(handle, now.st_uid, old.st_gid) != 0) {
            // Not permitted: the file stays ours, with narrowed rights below.
        }
        // Read again because either fchown may have failed; the group actually in force decides
        // the mode below.
        if (fstat(handle, &now) != 0) return false;
    }
    // Never set-id; group and others lose their rights where the group could not be kept.
    mode_t mode = old.st_mode & 0777;
    // With the group lost, 0640 becomes 0600; otherwise members of a different group would gain
    // the old group's rights.
    if (now.st_gid != old.st_gid) mode &= ~mode_t(S_IRWXG | S_IRWXO);
    return fchmod(handle, mode) == 0;
}

bool lockFile(int handle) {
    // Not a blocking wait: with SA_RESTART a signal would not end it, and the holder of the
    // lock might be stopped.
    for (;;) {
        if (flock(handle, LOCK_EX | LOCK_NB) == 0) return true;
        // EWOULDBLOCK means another holder has the lock and EINTR that a signal came; both lead to
        // another try, with no time limit.
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        pollSignals();
        const struct timespec pause = {0, 10 * 1000 * 1000};
        // A signal that cuts the pause short only brings the next try forward.
        nanosleep(&pause, nullptr);
    }
}

// A file rewritten in place keeps its inode and still matches; one replaced by a rename does not.
// Links are followed.
bool namesOpenFile(const char* name, int handle) {
    const posix_io::HostPath path(name);
    struct stat named, open;
    return path != nullptr && stat(path, &named) == 0 && fstat(handle, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// False also when either look-up fails, so it does not prove that two separate files exist.
bool isSameFile(const char* first, const char* second) {
    const posix_io::HostPath a(first);
    const posix_io::HostPath b(second);
    struct stat sa, sb;
    return a != nullptr && b != nullptr && stat(a, &sa) == 0 && stat(b, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FileStamp posix_io::stampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    // Whole nanoseconds, so that two writes within one second can differ: 5 s and 7 ns give
    // 5000000007.
    stamp.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp.size = int64_t(st.st_size);
    stamp.accessTime = int64_t(st.st_atim.tv_sec);
    // POSIX stat has no creation time; this is the last change of the inode, in whole seconds.
    stamp.creationTime = int64_t(st.st_ctim.tv_sec);
    return stamp;
}

bool stampOfOpenFile(int handle, FileStamp& stamp) {
    struct stat st;
    if (fstat(handle, &st) != 0) return false;
    stamp = posix_io::stampOf(st);
    return true;
}

RemoveOutcome removeFileIfSame(const char* name, const FileStamp& stamp, bool makeWritable) {
    const posix_io::HostPath path(name);
    if (path == nullptr) return RemoveOutcome::failed;
    const char* slash = strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    // A name ending in a separator has no last part to remove.
    if (*last == '\0') return RemoveOutcome::failed;
    // "b" gives ".", "/b" gives "/" and "a/b" gives "a". Look-up and removal then both go through
    // this one open directory, even if a directory above it is renamed meanwhile.
    std::string directory = slash == nullptr ? "." : slash == path ? "/" : std::string(path.c_str(), slash);
    const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return RemoveOutcome::failed;
    RemoveOutcome outcome = RemoveOutcome::failed;
    struct stat st;
    // Flag 0 follows a link, so the target's version is compared, while unlinkat below removes the
    // link itself.
    if (fstatat(dirFd, last, &st, 0) == 0) {
        if (!sameVersion(stamp, posix_io::stampOf(st))) {
            outcome = RemoveOutcome::changed;
        } else {
            // Must come after the comparison, because chmod moves the change time held in the
            // stamp. Its result is not checked: unlinkat decides the outcome.
            if (makeWritable) fchmodat(dirFd, last, (st.st_mode & 07777) | S_IWUSR, 0);
            if (unlinkat(dirFd, last, 0) == 0) outcome = RemoveOutcome::removed;
        }
    }
    close(dirFd);
    return outcome;
}

// Syncing a file does not ensure that its directory entry is on disk; after a create or rename the
// directory needs its own fsync.
bool syncDirectoryOf(const char* name) {
    const posix_io::HostPath path(name);
    if (path == nullptr) return false;
    char directory[PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        strcpy(directory, ".");
    } else if (slash == path) {
        // The root needs its own case: the general one would copy zero bytes, and an empty path
        // cannot be opened.
        strcpy(directory, "/");
    } else {
        const size_t length = size_t(slash - path);
        memcpy(directory, path, length);
        directory[length] = '\0';
    }
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}
