// platform/common/file_kind.cpp - the platform services that every deliverable's C library
// gives alike: the kind of a name, the signal mask of a worker thread.
#include <sys/stat.h>

#if defined(__unix__) || defined(__APPLE__)
#include <signal.h>
#endif

#include "platform/platform.h"

bool namesDirectory(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

void blockSignalsInThread() {
#if defined(__unix__) || defined(__APPLE__)
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
}
