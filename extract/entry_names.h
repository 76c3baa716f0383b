// extract/entry_names.h - which entries the NAMES of an arjj command line select, and the
// names that selected nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// True when the stored name matches one of names (none: every entry): a name without a
// separator against the entry's name part in any directory; DIR/NAME against an entry in DIR
// (DIR a wildcard); DIR/ against DIR and everything below it. Name parts match as the
// archiver's file search selects files (selectsName). Every name is tried, and
// matched[i] is set for each one that matches (matched has one flag per name).
bool selectEntry(const std::vector<std::string>& names, const char* storedName, std::vector<bool>& matched);

// Says of every name that matched nothing that it did not; for the extracting commands a name
// that is a directory on disk gets the hint that a destination ends with '/'. Returns how many.
unsigned reportUnmatchedNames(const std::vector<std::string>& names, const std::vector<bool>& matched,
                              bool extracting, FILE* out);
