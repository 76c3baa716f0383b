// select/selection_rules.h - the values of a run that the selection reads: where the names are
// (the base directory), what is never selected (the archive itself, -x), how far a search goes
// (-r, -a) and how an entry's names are formed (-e, -jf, -jl). Given by the program that runs
// the selection, from its switches, before the first file-name pattern is added.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "profile.h"
#include "select/pattern_list.h"

struct SelectionRules {
    char archiveName[profile::archiveNameSize] = {};   // the archive being written: never selected
    char baseDirectory[profile::pathBufferSize] = {};  // every selected name is below it; empty: none
    const PatternList* excludeList = nullptr;          // -x; null: nothing excluded
    unsigned searchAttributes = SEARCH_FILES;          // -a: the attribute mask of the searches
    bool recurse = false;                              // -r: subdirectories are searched too
    bool findStamps = false;                           // -d, m: the version found is kept, for the deletion
    int32_t excludePath = 0;                           // -e: -1 name part, 1 as selected, 0 full
    int32_t fullPath = 0;                              // -jf: the stored name keeps its root
    int32_t nameDisplay = 0;                           // -jl: -1 name part, 1 as selected, 0 full
};

// The rules of the run, set by its driver; select/ reads no other settings.
inline SelectionRules selectionRules;
