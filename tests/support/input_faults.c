/* tests/support/input_faults.c - preloaded into plov by the tests of files that fail or change
   under it between the listing and the reading. PLOV_FAULT_FILE names the file (the end of the
   path it is opened by, after a '/' or whole); PLOV_FAULT says what happens to it:
     fifo      at its first open, the file is replaced by a FIFO (nobody ever writes to it)
     zero      at its first open, the file is replaced by a symbolic link to /dev/zero
     gone      at its first open, the file is removed
     eio:N     every open of it reads N bytes, then each read fails with EIO
     endless   every open of it reads the file, then goes on delivering bytes as if it grew
               as fast as it is read
   Nothing else changes: every other file, and the opens that are not for reading, go through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { WATCHED_MAX = 1024 };
static unsigned long long delivered[WATCHED_MAX]; /* bytes read through each watched descriptor */
static char watched[WATCHED_MAX];
static int swapped;

static int isTarget(const char* path) {
    const char* file = getenv("PLOV_FAULT_FILE");
    if (file == NULL || *file == '\0' || path == NULL) return 0;
    const size_t n = strlen(path), m = strlen(file);
    return n >= m && strcmp(path + n - m, file) == 0 && (n == m || path[n - m - 1] == '/');
}

static const char* fault(void) {
    const char* f = getenv("PLOV_FAULT");
    return f != NULL ? f : "";
}

static void beforeOpen(const char* path, int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY || !isTarget(path) || swapped) return;
    const char* f = fault();
    if (strcmp(f, "fifo") == 0 || strcmp(f, "zero") == 0 || strcmp(f, "gone") == 0) {
        swapped = 1;
        unlink(path);
        if (strcmp(f, "fifo") == 0) mkfifo(path, 0644);
        if (strcmp(f, "zero") == 0) symlink("/dev/zero", path);
    }
}

static int afterOpen(const char* path, int flags, int fd) {
    if (fd >= 0 && fd < WATCHED_MAX) {
        watched[fd] = (flags & O_ACCMODE) == O_RDONLY && isTarget(path) &&
                      (strncmp(fault(), "eio:", 4) == 0 || strcmp(fault(), "endless") == 0);
        delivered[fd] = 0;
    }
    return fd;
}

#define OPEN_WRAPPER(name)                                                       \
    int name(const char* path, int flags, ...) {                                 \
        static int (*real)(const char*, int, ...);                               \
        if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name); \
        mode_t mode = 0;                                                         \
        if (flags & (O_CREAT | O_TMPFILE)) {                                     \
            va_list args;                                                        \
            va_start(args, flags);                                               \
            mode = (mode_t)va_arg(args, int);                                    \
            va_end(args);                                                        \
        }                                                                        \
        beforeOpen(path, flags);                                                 \
        return afterOpen(path, flags, real(path, flags, mode));                  \
    }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (real == NULL) real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (fd < 0 || fd >= WATCHED_MAX || !watched[fd]) return real(fd, buffer, count);
    const char* f = fault();
    if (strncmp(f, "eio:", 4) == 0) {
        const unsigned long long limit = strtoull(f + 4, NULL, 10);
        if (delivered[fd] >= limit) {
            errno = EIO;
            return -1;
        }
        if (count > limit - delivered[fd]) count = (size_t)(limit - delivered[fd]);
    }
    ssize_t got = real(fd, buffer, count);
    if (got == 0 && strcmp(f, "endless") == 0 && count > 0) {
        memset(buffer, 'g', count);
        got = (ssize_t)count;
    }
    if (got > 0) delivered[fd] += (unsigned long long)got;
    return got;
}

int close(int fd) {
    static int (*real)(int);
    if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (fd >= 0 && fd < WATCHED_MAX) watched[fd] = 0;
    return real(fd);
}
