// select/filename.cpp - path names under the DOS and the POSIX rules.
//
// Each operation is written once as a template over a rules record and instantiated for both
// sets; the public functions pick the instance. The build profile fixes the rules of a
// deliverable, so the choice is a well-predicted branch on a constant.
#include "select/filename.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "platform/common/ascii.h"
#include "platform/platform.h"

namespace {

struct DosRules {
    static bool separates(char c) { return c == '\\' || c == '/' || c == ':'; }
    static size_t driveLength(const char* p) { return p[0] != '\0' && p[1] == ':' ? 2 : 0; }
    static bool isRoot(char c) { return c == '\\'; }  // a slash separates but is no root
    static constexpr char inserted = '\\';
};

struct PosixRules {
    static bool separates(char c) { return c == '\\' || c == '/'; }
    static size_t driveLength(const char*) { return 0; }
    static bool isRoot(char c) { return c == '\\' || c == '/'; }
    static constexpr char inserted = '/';
};

template <class R>
const char* nameStartOf(const char* path) {
    const char* start = path;
    for (const char* p = path; *p; ++p) {
        if (R::separates(*p)) start = p + 1;
    }
    return start;
}

inline char foldCase(char c) { return upperAscii(c); }

template <class R>
bool startsWithComponent(const char* text, const char* word) {
    for (; *word; ++word, ++text) {
        if (foldCase(*text) != foldCase(*word)) return false;  // also stops at text's NUL
    }
    return *text == '\0' || R::separates(*text);
}

template <class R>
size_t walkComponents(char* out, char* rootEnd, char* a, char* floor, const char* name);

// The merge itself. out has room for strlen(base) + strlen(name) + 2 bytes, the most it can
// need on the way: base's bytes, one inserted separator, name's bytes and the NUL (a ".." of
// name only ever removes bytes or copies its own). Returns the length of the result.
//
// Two marks are kept in out: rootEnd, where the drive prefix and root marker end, and floor,
// below which ".." may not remove anything; the floor starts above the leading ".." of base
// and rises over every ".." of name that climbs above base.
template <class R>
size_t mergeInto(char* out, const char* base, const char* name) {
    if (*base == '\0') {
        const size_t length = strlen(name);
        memcpy(out, name, length + 1);
        return length;
    }
    char* a = out;  // the end of out
    bool anchored = false;
    if (const size_t drive = R::driveLength(name)) {
        memcpy(a, name, drive);
        a += drive;
        name += drive;
        anchored = true;
    } else if (const size_t baseDrive = R::driveLength(base)) {
        memcpy(a, base, baseDrive);
        a += baseDrive;
        base += baseDrive;
    }
    if (R::isRoot(*name)) {
        *a++ = *name++;
        anchored = true;
    } else if (!anchored && R::isRoot(*base)) {
        *a++ = *base++;
    }
    char* const rootEnd = a;
    char* floor = a;
    if (!anchored) {
        const size_t length = strlen(base);
        memcpy(a, base, length);
        a += length;
        if (length > 0 && !R::separates(a[-1])) *a++ = R::inserted;
    }
    *a = '\0';  // the floor test below reads out as a string
    while (floor < a && startsWithComponent<R>(floor, "..")) {
        floor += 2;
        if (floor < a) ++floor;
    }
    return walkComponents<R>(out, rootEnd, a, floor, name);
}

// The walk of the merge: name taken one component at a time onto out, whose end is a,
// "." dropped and ".." taking the last component off (or kept, above floor); a trailing
// separator dropped unless it is the root. Returns the length of out.
template <class R>
size_t walkComponents(char* out, char* rootEnd, char* a, char* floor, const char* name) {
    const auto isSeparator = [](char c) { return R::separates(c); };
    while (*name) {
        if (startsWithComponent<R>(name, ".")) {
            ++name;
            if (*name) ++name;
        } else if (startsWithComponent<R>(name, "..")) {
            name += 2;
            if (a == floor) {  // climbs above everything base contributed: keep it
                *a++ = '.';
                *a++ = '.';
                if (*name) *a++ = *name++;
                floor = a;
            } else {
                assert(isSeparator( a[-1] ));
                --a;
                while (a > floor && !isSeparator(a[-1])) --a;
                if (*name) ++name;
            }
        } else {
            while (*name && !R::separates(*name)) *a++ = *name++;
            if (*name) *a++ = *name++;
        }
    }
    if (a > rootEnd && (a[-1] == '\\' || a[-1] == '/')) --a;
    *a = '\0';
    return size_t(a - out);
}

// name with its "." and ".." components resolved by the text alone, into out (room for
// strlen(name) + 1 bytes: nothing grows). The drive prefix and a root marker ('\\' or '/', a
// slash too under the DOS rules) stay in front; a ".." that climbs above the start stays.
template <class R>
size_t resolveInto(char* out, const char* name) {
    char* a = out;
    const size_t drive = R::driveLength(name);
    memcpy(a, name, drive);
    a += drive;
    name += drive;
    if (*name == '\\' || *name == '/') *a++ = *name++;
    *a = '\0';
    return walkComponents<R>(out, a, a, a, name);
}

template <class R>
bool hasComponent(const char* name, const char* word) {
    for (const char* p = name; *p; ++p) {
        if ((p == name || R::separates(p[-1])) && startsWithComponent<R>(p, word)) return true;
    }
    return false;
}

template <class R>
bool mergeBounded(char* out, size_t outSize, const char* base, const char* name) {
    assert(outSize > 0);
    const size_t room = strlen(base) + strlen(name) + 2;
    if (room <= outSize) {
        mergeInto<R>(out, base, name);
        return true;
    }
    // The result may still fit once ".." has removed components, but the way there may not:
    // merge into scratch space of the size the way needs. Only long inputs come here.
    char* const scratch = static_cast<char*>(malloc(room));
    bool fits = false;
    if (scratch) {
        const size_t length = mergeInto<R>(scratch, base, name);
        fits = length < outSize;
        if (fits) memcpy(out, scratch, length + 1);
        free(scratch);
    }
    if (!fits) out[0] = '\0';
    return fits;
}

template <class R>
const char* trimStored(const char* name, int32_t fullPath) {
    if (fullPath < 0) return name;
    name += R::driveLength(name);
    if (fullPath == 1) return name;
    // Nothing that climbs or starts at a root may reach the header: skip every leading root
    // marker and ".." (a doubled one as in "\\x" or "..\\x" included). A slash after a drive
    // is a root as well ("Z:/dir/f.txt" is no relative name).
    for (;;) {
        if (R::isRoot(*name) || *name == '/') {
            ++name;
        } else if (startsWithComponent<R>(name, "..")) {
            name += 2;
            if (*name) ++name;
        } else {
            return name;
        }
    }
}

// The separator that shortenPath looks for in the tail: the DOS rules take backslashes only.
template <class R>
bool breaksTail(char c) {
    return c == '\\' || (R::inserted == '/' && c == '/');
}

template <class R>
const char* shorten(const char* path, char* out, size_t outSize, size_t width) {
    const size_t length = strlen(path);
    if (length <= width) return path;
    char prefix[4] = {};
    size_t used = R::driveLength(path);
    memcpy(prefix, path, used);
    if (R::isRoot(path[used])) {
        prefix[used] = path[used];
        ++used;
    }
    copyBounded(out, outSize, prefix);
    appendBounded(out, outSize, "...");
    used += 3;
    const char* tail = nullptr;
    if (width > used) {
        for (const char* p = path + length - (width - used); *p; ++p) {
            if (breaksTail<R>(*p)) {
                tail = p;
                break;
            }
        }
    }
    if (tail) {
        appendBounded(out, outSize, tail);
    } else {
        const char rest[] = {R::inserted, '.', '.', '.', '\0'};
        appendBounded(out, outSize, rest);
    }
    return out;
}

inline bool dos(PathRules rules) { return rules == PathRules::dos; }

}  // namespace

bool isSeparator(char c, PathRules rules) {
    return dos(rules) ? DosRules::separates(c) : PosixRules::separates(c);
}

size_t drivePrefixLength(const char* path, PathRules rules) {
    return dos(rules) ? DosRules::driveLength(path) : PosixRules::driveLength(path);
}

const char* nameStart(const char* path, PathRules rules) {
    return dos(rules) ? nameStartOf<DosRules>(path) : nameStartOf<PosixRules>(path);
}

char* nameStart(char* path, PathRules rules) {
    return path + (nameStart(static_cast<const char*>(path), rules) - path);
}

const char* extensionOf(const char* path, PathRules rules) {
    const char* const dot = strchr(nameStart(path, rules), '.');
    return dot ? dot + 1 : "";
}

void stripExtension(char* path, PathRules rules) {
    if (char* const dot = strchr(nameStart(path, rules), '.')) *dot = '\0';
}

bool replaceExtension(char* path, size_t size, const char* ext, PathRules rules) {
    const char* const dot = strchr(nameStart(path, rules), '.');
    const size_t kept = dot ? size_t(dot - path) : strlen(path);
    const size_t extLength = strlen(ext);
    if (kept + extLength >= size) return false;
    memcpy(path + kept, ext, extLength + 1);
    return true;
}

bool isComponent(const char* text, const char* word, PathRules rules) {
    return dos(rules) ? startsWithComponent<DosRules>(text, word)
                      : startsWithComponent<PosixRules>(text, word);
}

bool mergePath(char* out, size_t outSize, const char* base, const char* name, PathRules rules) {
    return dos(rules) ? mergeBounded<DosRules>(out, outSize, base, name)
                      : mergeBounded<PosixRules>(out, outSize, base, name);
}

const char* trimStoredPath(const char* name, int32_t fullPath, PathRules rules) {
    return dos(rules) ? trimStored<DosRules>(name, fullPath)
                      : trimStored<PosixRules>(name, fullPath);
}

const char* storedPathOf(const char* name, int32_t fullPath, char* buffer, size_t size, PathRules rules) {
    const bool isDos = dos(rules);
    const char* const trimmed = trimStoredPath(name, fullPath, rules);
    if (!(isDos ? hasComponent<DosRules>(trimmed, "..") : hasComponent<PosixRules>(trimmed, ".."))) return trimmed;
    const size_t length = strlen(trimmed);
    if (length >= size) return trimmed;
    isDos ? resolveInto<DosRules>(buffer, trimmed) : resolveInto<PosixRules>(buffer, trimmed);
    const char* const stored = trimStoredPath(buffer, fullPath, rules);
    return *stored != '\0' ? stored : trimmed;   // (only a directory's name can resolve to nothing)
}

const char* shortenPath(const char* path, char* out, size_t outSize, size_t width,
                        PathRules rules) {
    return dos(rules) ? shorten<DosRules>(path, out, outSize, width)
                      : shorten<PosixRules>(path, out, outSize, width);
}

bool copyBounded(char* dst, size_t size, const char* src) {
    assert(size > 0);
    const size_t length = strnlen(src, size - 1);
    const bool complete = src[length] == '\0';
    memmove(dst, src, length);
    dst[length] = '\0';
    return complete;
}

bool appendBounded(char* dst, size_t size, const char* src) {
    assert(size > 0);
    const size_t used = strnlen(dst, size);
    if (used >= size - 1) {
        dst[size - 1] = '\0';
        return *src == '\0';
    }
    return copyBounded(dst + used, size - used, src);
}

bool isDirectoryName(const char* name) {
    if (strpbrk(name, "?*[]")) return false;
    DirEntry entry;
    DirSearch* const search = findFirst(name, 0x3F, entry);
    if (!search) return false;
    findClose(search);
    return (entry.attributes & 0x10) != 0;
}

void takeExtensionInAnyCase(char* name, char* extension) {
    if (nameExists(name)) return;
    char pattern[pathBufferSize];
    const size_t directoryLength = size_t(nameStart(name) - name);
    if (directoryLength + 2 > sizeof pattern) return;
    memcpy(pattern, name, directoryLength);
    strcpy(pattern + directoryLength, "*");
    const size_t stemLength = size_t(extension - nameStart(name));
    const size_t extensionLength = strlen(extension);
    DirEntry found;
    DirSearch* const search = findFirst(pattern, SEARCH_FILES, found);
    if (search == nullptr) return;
    do {
        if (strlen(found.name) != stemLength + extensionLength ||
            strncmp(found.name, nameStart(name), stemLength) != 0)
            continue;
        bool same = true;
        for (size_t i = 0; i < extensionLength && same; ++i)
            same = lowerAscii(found.name[stemLength + i]) == lowerAscii(extension[i]);
        if (same) {
            memcpy(extension, found.name + stemLength, extensionLength);
            break;
        }
    } while (findNext(search, found));
    findClose(search);
}
