// platform/common/search_start.cpp - the end of every deliverable's findFirst.
#include "platform/common/search_start.h"

#include <cerrno>

DirSearch* withFirstEntry(DirSearch* search, DirEntry& entry) {
    if (!findNext(search, entry)) {
        const int error = errno;
        findClose(search);
        errno = error;
        return nullptr;
    }
    return search;
}
