// select/pattern_list.cpp - string lists, the -x and -js pattern lists, whole-file text reading.
#include "select/pattern_list.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "platform/common/ascii.h"
#include "platform/common/wildcard.h"
#include "platform/platform.h"
#include "select/filename.h"

namespace {

[[noreturn]] void outOfMemory(const char* what) {
    fatalError(EXIT_NO_MEMORY, "Memory exhausted when processing: %s", what);
}

inline char foldCase(char c) { return upperAscii(c); }

bool samePrefixFolded(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    }
    return true;
}

constexpr bool POSIX_RULES = profile::pathRules == PathRules::posix;

// The -x form "dir\" (or "dir/" under the POSIX rules): a whole directory tree.
bool isTreePattern(const char* pattern, size_t length) {
    if (length == 0) return false;
    const char last = pattern[length - 1];
    return last == '\\' || last == '/';
}

// A name part of a pattern against a name part of a path. Under the POSIX rules as the file
// search takes a spec: "*" and "?" by the rule of the search, so that "*" takes dots as it
// does there (*bashrc takes .bashrc); a pattern with a bracketed set by the own matcher.
// Under the DOS rules the own matcher's name and extension parts.
bool matchesNamePart(const char* pattern, const char* name) {
    if (POSIX_RULES && strchr(pattern, '[') == nullptr) return matchesSearchName(pattern, name);
    return matchFileName(pattern, name);
}

// Whether the components of the tree pattern [pattern, patternEnd) match the components of
// path from its start on, each name against its pattern; the byte after the last one matched
// must end path or separate it.
bool treeMatchesAt(const char* pattern, const char* patternEnd, const char* path) {
    char part[pathBufferSize];
    char name[pathBufferSize];
    while (pattern < patternEnd) {
        const char* partEnd = pattern;
        while (partEnd < patternEnd && !isSeparator(*partEnd)) ++partEnd;
        const char* nameEnd = path;
        while (*nameEnd != '\0' && !isSeparator(*nameEnd)) ++nameEnd;
        const size_t partLength = size_t(partEnd - pattern), nameLength = size_t(nameEnd - path);
        if (partLength >= sizeof part || nameLength >= sizeof name) return false;
        memcpy(part, pattern, partLength);
        part[partLength] = '\0';
        memcpy(name, path, nameLength);
        name[nameLength] = '\0';
        if (!matchesNamePart(part, name)) return false;
        pattern = partEnd;
        path = nameEnd;
        if (pattern < patternEnd) {   // a separator in the pattern: one in the path too
            if (*path == '\0') return false;
            ++pattern;
            ++path;
        }
    }
    return true;
}

// Pattern mode: a tree pattern matches the directory it names wherever it stands in path,
// the directory itself and everything below it; any other pattern matches when its directory
// part begins path's directory part and its name part matches path's name part, so a
// pattern without a directory matches anywhere.
bool matchesPattern(const char* pattern, const char* path) {
    const size_t length = strlen(pattern);
    if (isTreePattern(pattern, length)) {
        const char* const patternEnd = pattern + length - 1;
        for (const char* at = path; *at != '\0'; ++at) {
            if ((at == path || isSeparator(at[-1])) && treeMatchesAt(pattern, patternEnd, at)) return true;
        }
        return false;
    }
    const char* const patternName = nameStart(pattern);
    const char* const pathName = nameStart(path);
    const size_t directory = size_t(patternName - pattern);
    if (directory > size_t(pathName - path) || !samePrefixFolded(pattern, path, directory)) {
        return false;
    }
    return matchesNamePart(patternName, pathName);
}

}  // namespace

void StringList::append(const char* text) { append(text, strlen(text)); }

void StringList::append(const char* text, size_t length) {
    char* const copy = copyText(text, length);
    Node* const node = static_cast<Node*>(allocOrDie(sizeof(Node)));
    node->text = copy;
    node->next = nullptr;
    if (head) {
        tail->next = node;
    } else {
        head = node;
    }
    tail = node;
}

void StringList::clear() {
    for (Node* node = head; node;) {
        Node* const next = node->next;
        free(node->text);
        free(node);
        node = next;
    }
    head = nullptr;
}

void splitInto(StringList& list, const char* text, char delimiter) {
    if (!text) return;
    for (;;) {
        const char* const end = strchr(text, delimiter);
        const size_t length = end ? size_t(end - text) : strlen(text);
        if (length > 0) list.append(text, length);
        if (!end) return;
        text = end + 1;
    }
}

void PatternList::assign(const char* text) {
    const FileFailure none = assign(text, nullptr);   // no list file: nothing to fail
    (void)none;
}

FileFailure PatternList::assign(const char* text, const char* listMarkers) {
    if (*text == '\0') {  // the switch alone
        active = !active;
        return {};
    }
    if (*text == '+' || *text == '-') {
        active = *text == '+';
        return {};
    }
    const bool extensionMode = extensionLists && *text == '.';
    if (extensionMode) ++text;
    // Extension lists always start afresh; pattern lists accumulate while they stay active.
    if (extensionMode || delimiter == '.' || !active) patterns.clear();
    active = 1;
    delimiter = extensionMode ? '.' : ';';
    if (*text != '\0' && listMarkers && strchr(listMarkers, *text)) {
        char* content = nullptr;
        if (FileFailure failure = readTextFile(text + 1, 0, content)) return failure;
        splitInto(patterns, content, '\n');
        free(content);
    } else {
        splitInto(patterns, text, delimiter);
    }
    return {};
}

bool PatternList::matches(const char* path) const {
    if (!active) return false;
    if (delimiter == '.') {
        const char* const extension = extensionOf(path);
        for (const StringList::Node* p = patterns.first(); p; p = p->next) {
            if (matchFileName(p->text, extension)) return true;
        }
        return false;
    }
    for (const StringList::Node* p = patterns.first(); p; p = p->next) {
        if (matchesPattern(p->text, path)) return true;
    }
    return false;
}

bool PatternList::excludesTree(const char* directory) const {
    if (!active || delimiter == '.') return false;
    for (const StringList::Node* p = patterns.first(); p; p = p->next) {
        if (isTreePattern(p->text, strlen(p->text)) && matchesPattern(p->text, directory)) return true;
    }
    return false;
}

void PatternList::clear() { patterns.clear(); }

FileFailure readTextFile(const char* name, size_t limit, char*& result) {
    result = nullptr;
    const int handle = openFileForReading(name, true);
    if (handle < 0) return cantOpenFailure(name, errno);
    const size_t most = limit == 0 || limit == SIZE_MAX ? SIZE_MAX - 1 : limit - 1;

    // The length the file has now sizes the buffer; reading goes on to the end all the same,
    // so that a pipe (whose length says nothing) is read whole too.
    const int64_t length = fileLength(handle);
    size_t capacity = 4096;
    if (length >= 0 && uint64_t(length) < most) capacity = size_t(length);
    if (capacity > most) capacity = most;
    char* text = static_cast<char*>(malloc(capacity + 1));
    if (!text) outOfMemory(name);
    size_t got = 0;
    while (got < most) {
        if (got == capacity) {
            capacity = capacity < most / 2 ? capacity * 2 + 4096 : most;
            if (capacity > most) capacity = most;
            char* const grown = static_cast<char*>(realloc(text, capacity + 1));
            if (!grown) outOfMemory(name);
            text = grown;
        }
        const size_t wanted = capacity - got;
        const long n = readFile(handle, text + got, wanted);
        if (n < 0) {
            free(text);
            closeFile(handle);
            return cantReadFailure(name);
        }
        got += size_t(n);
        // Text mode fills a request unless the file ends or a Ctrl-Z ends the text.
        if (size_t(n) < wanted) break;
    }
    closeFile(handle);
    if (char* const shrunk = static_cast<char*>(realloc(text, got + 1))) text = shrunk;
    text[got] = '\0';
    result = text;
    return {};
}
