// extract/entry_names.cpp - NAMES against stored names, by the rule the archiver's file search
// selects files by, so that what "plov a" added with a pattern is what the same pattern lists.
#include "extract/entry_names.h"

#include "base/terminal_text.h"
#include "platform/common/wildcard.h"
#include "platform/platform.h"
#include "profile.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

const char* namePart(const char* name) {
    const char* part = name;
    for (const char* p = name; *p; ++p)
        if (isSeparator(*p)) part = p + 1;
    return part;
}

std::string withSlashes(std::string text) {
    for (char& c : text) c = c == '\\' ? '/' : c;
    return text;
}

// "DIR/": the entry DIR and every entry below it, DIR matched as a wildcard against each of the
// entry's leading directories.
bool isUnder(const std::string& pattern, const char* name) {
    size_t end = pattern.size();
    while (end > 0 && isSeparator(pattern[end - 1])) --end;
    const std::string dir = withSlashes(pattern.substr(0, end));
    const std::string entry = withSlashes(name);
    if (dir.empty()) return true;
    for (size_t i = 0; i <= entry.size(); ++i) {
        if (i < entry.size() && entry[i] != '/') continue;
        if (matchesWildcard(dir.c_str(), entry.substr(0, i).c_str())) return true;
    }
    return false;
}

bool matchesName(const std::string& pattern, const char* name, const char* part) {
    if (!pattern.empty() && isSeparator(pattern.back())) return isUnder(pattern, name);
    const char* patternPart = namePart(pattern.c_str());
    // The name part as the file search of plov selects a file by it: "*" and "*.*" every name.
    if (patternPart == pattern.c_str()) return selectsName(pattern.c_str(), part);
    // A pattern with a directory: the directories match as wildcards, the names as names.
    const std::string patternDir(pattern.c_str(), patternPart - 1);
    const std::string entryDir(name, part == name ? 0 : size_t(part - name - 1));
    return matchesWildcard(withSlashes(patternDir).c_str(), withSlashes(entryDir).c_str()) &&
           selectsName(patternPart, part);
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
        // The hint names the system's own separator: '\\' on Windows, where '/' serves as well.
        const char separator = profile::pathRules == profile::PathRules::dos ? '\\' : '/';
        if (extracting && namesDirectory(name))
            printShown(out, "%s: no entry matches; it is a directory here, and a destination directory ends "
                         "with '%c' (%s%c)\n", name, separator, name, separator);
        else
            printShown(out, "%s: no entry matches\n", name);
    }
    return count;
}
