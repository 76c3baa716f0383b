/* platform/dos32/libc/file.c - stat over DOS: whether a name exists and is a directory (the
   attributes, INT 21h AX=4300h). Size and times are not filled in: a find-first would move
   the disk transfer area under a directory search of the program. */
#include "dosx.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

int stat(const char* name, struct stat* out) {
    size_t length = strlen(name);
    if (length + 1 > 512) {
        errno = ENAMETOOLONG;
        return -1;
    }
    copyToLow((uint32_t)transferSegment() << 4, name, (uint32_t)length + 1);
    struct DosRegisters r;
    memset(&r, 0, sizeof r);
    r.eax = 0x4300;
    r.ds = transferSegment();
    if (__dosx_int21(&r)) {
        errno = __dosx_errno_of(r.eax & 0xFFFF);
        return -1;
    }
    memset(out, 0, sizeof *out);
    unsigned attributes = r.ecx & 0xFF;
    out->st_mode = (attributes & 0x10) ? S_IFDIR | 0755 : S_IFREG | ((attributes & 1) ? 0444 : 0644);
    out->st_nlink = 1;
    return 0;
}
