// platform/common/search_start.h - the end of every deliverable's findFirst
// (platform/common/search_start.cpp).
#pragma once

#include "platform/platform.h"

// A search just opened, given back with its first entry in entry; when there is none, or it
// cannot be read, the search is closed and null returned with findNext's errno kept.
DirSearch* withFirstEntry(DirSearch* search, DirEntry& entry);
