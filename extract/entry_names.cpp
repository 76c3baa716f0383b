// extract/entry_names.cpp - NAMES against stored names.
#include "extract/entry_names.h"

#include <sys/stat.h>

#include "front/terminal_text.h"
#include "select/wildcard.h"

namespace {

// Matches command-line patterns against stored names, splitting both after the last slash or
// backslash. selectEntry is called per entry and sets flags in a vector that the caller keeps;
// once all entries have been seen, reportUnmatchedNames reads the same flags to list the patterns
// left over.
const char* namePart(const char* name) {
    const char* part = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') part = p + 1;
    return part;
}

bool matchesName(const std::string& pattern, const char* name, const char* part) {
    const char* patternPart = namePart(pattern.c_str());
    // A pattern without a directory is compared with the last part alone, so readme is tried
    // against readme for the entry docs/readme.
    if (patternPart == pattern.c_str()) return matchFileName(pattern.c_str(), part);
    // A pattern with a directory: the directories match as wildcards, the names as names.
    const std::string patternDir(pattern.c_str(), patternPart - 1);
    // Leaves out the separator: for src/a.c the part starts at 4 and the directory is 3
    // characters. Without the test for no directory, the subtraction would wrap to a huge length.
    const std::string entryDir(name, part == name ? 0 : size_t(part - name - 1));
    std::string a = patternDir, b = entryDir;
    for (char& c : a) c = c == '\\' ? '/' : c;
    for (char& c : b) c = c == '\\' ? '/' : c;
    return matchesWildcard(a.c_str(), b.c_str()) && matchFileName(patternPart, part);
}

}  // namespace

bool selectEntry(const std::vector<std::string>& names, const char* storedName, std::vector<bool>& matched) {
    if (names.empty()) return true;
    const char* part = namePart(storedName);
    bool selected = false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (matchesName(names[i], storedName, part)) {
            // The loop goes on after a match; otherwise a later pattern matching the same entry
            // could be reported as unmatched.
            matched[i] = true;
            selected = true;
        }
    }
    return selected;
}

unsigned reportUnmatchedNames(const std::vector<std::string>& names, const std::vector<bool>& matched,
                              bool extracting, FILE* out) {
    unsigned count = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (matched[i]) continue;
        ++count;
        const char* name = names[i].c_str();
        struct stat st;
        // stat follows symbolic links, so a link to a directory gets the hint too.
        if (extracting && stat(name, &st) == 0 && S_ISDIR(st.st_mode))
            printShown(out, "%s: no entry matches; it is a directory here, and a destination directory ends "
                         "with '/' (%s/)\n", name, name);
        else
            printShown(out, "%s: no entry matches\n", name);
    }
    return count;
}
