// platform/common/system.cpp - the services that every deliverable's C and C++ libraries give
// alike: the environment, the unbuffered console stream, the allocation operator's failure.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

const char* getEnvironment(const char* name) { return getenv(name); }

void makeStdoutUnbuffered() { setvbuf(stdout, nullptr, _IONBF, 0); }

void installOutOfMemoryHandler(void (*handler)()) { std::set_new_handler(handler); }
