// platform/common/wildcard.h - the system's own wildcard matcher: "?", "*" anywhere in a name part,
// bracketed character sets and the bracketed question mark [?]; and the choice, per file spec,
// between the platform's directory search alone and the search filtered by this matcher.
#pragma once

#include "profile.h"

// Results of matchWildcard. Only matchYes is a match for every caller.
enum WildcardResult : int {
    matchNo = 0,
    matchYes = 1,
    matchStop = 2,  // no match, and no later start of an enclosing "*" can match either
};

// Matches text against pattern, bytes compared with ASCII letters folded.
int matchWildcard(const char* pattern, const char* text);
inline bool matchesWildcard(const char* pattern, const char* text) {
    return matchWildcard(pattern, text) == matchYes;
}

// DOS-style match of two name parts (no separators): the parts before the first dot match,
// and the parts after it (empty when there is no dot) match. "*" selects only names without
// an extension; "*.*" selects every name.
bool matchFileName(const char* pattern, const char* name);

// The name part of a search pattern against one name, by the rules of the Windows NT search
// (what the POSIX directory search does): "*" takes any run of characters, and a "*" directly
// before a '.' takes any run that leaves the name's last dot to that '.' (so "*.c" finds
// x.tar.c but not c); "?" takes one character, or none at the name's end or before a dot; a '.'
// matches a dot, or the end of the name when only "?" and "*" follow it (so "*.*" finds
// readme); letters are folded. "*" and "*.*" take every name.
bool matchesSearchName(const char* pattern, const char* name);

// Whether the file search selects name (a name part, no separators) for the name part pattern,
// as the scan of a file spec does on POSIX: the search's match (matchesSearchName), and on top
// of it matchFileName where patternKind says that the spec is filtered. So "*" selects every
// name, "star*" selects "star*file.txt", and "*[0-9].c" what matchFileName takes.
bool selectsName(const char* pattern, const char* name);

// How the directory search for a whole file spec is done.
enum class PatternKind : int {
    SearchOnly = 0,         // the platform's search alone
    SearchThenFilter = 1,   // the platform searches the spec, matchFileName filters
    ListAllThenFilter = 2,  // the platform lists "*.*", matchFileName decides
};

PatternKind patternKind(const char* spec, profile::PathRules rules = profile::pathRules);
