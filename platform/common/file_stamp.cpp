// platform/common/file_stamp.cpp - what makes two stamps of a file the same version, on every
// platform (each fills the stamp from its own file information).
#include "platform/platform.h"

bool sameVersion(const FileStamp& a, const FileStamp& b) {
    return a.size >= 0 && a.device == b.device && a.inode == b.inode && a.modified == b.modified &&
           a.changed == b.changed && a.size == b.size;
}
