// select/file_list.cpp - the selection: file specs expanded through the platform's directory
// search and the own wildcard matcher, recursion (-r), list files, exclusions (-x), and the
// full, display and stored forms of an entry's name.
//
// Every append first looks for the same name in the list, and the run driver looks up every
// old archive entry by its stored name. Both searches go through a hash index over the list
// (NameIndex) so that a run over many files stays linear; the index answers exactly what a
// walk from the head would: the first entry, in list order, with the same name. Selecting
// 3000 names and looking each up by its stored name takes 1 ms, against 115 ms for walks
// from the head (select/file_list_perftest.cpp; 100000 names: 58 ms).
#include "select/file_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/messages.h"
#include "platform/common/ascii.h"
#include "platform/common/wildcard.h"
#include "platform/platform.h"
#include "select/filename.h"
#include "select/selection_rules.h"

FileList selection;

namespace {

constexpr bool POSIX_NAMES = profile::pathRules == PathRules::posix;

[[noreturn]] void outOfMemory(const char* what) {
    fatalError(EXIT_NO_MEMORY, "Memory exhausted when processing: %s", what);
}

bool excluded(const char* path) {
    return selectionRules.excludeList != nullptr && selectionRules.excludeList->matches(path);
}
bool excludedTree(const char* path) {
    return selectionRules.excludeList != nullptr && selectionRules.excludeList->excludesTree(path);
}

void reportTooLong(const char* name) { reportError(EXIT_ERRORS_FOUND, "Name too long: %s", name); }

// A path as selected (below the base directory) as the run shows it: with the base directory.
struct ShownName {
    char text[profile::searchPathSize];
    explicit ShownName(const char* path) {
        if (!mergePath(text, sizeof text, selectionRules.baseDirectory, path)) copyBounded(text, sizeof text, path);
    }
};

// A '\' inside a file name would be taken as a separator in the stored name: such a file is
// left out, but never without a word.
void reportUnstorable(const char* name) {
    if (strchr(name, '?') != nullptr) {
        // The system could not give the name in its code page: '?' stands for what it lacks.
        reportError(EXIT_ERRORS_FOUND, "Can't archive %s: the name can't be written in the system's code page",
                    name);
        return;
    }
    reportError(EXIT_ERRORS_FOUND, "Can't archive %s: a backslash in a file name can't be stored",
                name);
}

inline char foldCase(char c) { return upperAscii(c); }

// One byte of a name as sameName compares it.
inline char nameByte(char c) {
    if constexpr (POSIX_NAMES) return c == '\\' ? '/' : c;
    return c == '/' ? '\\' : foldCase(c);   // both separate, as the system takes them
}

uint64_t hashName(const char* name) {
    uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
    for (; *name; ++name) hash = (hash ^ uint8_t(nameByte(*name))) * 0x100000001B3u;
    return hash;
}

// path as an absolute name with "." and ".." resolved by the text alone and doubled
// separators dropped; false when it cannot be had.
bool resolvedName(char* out, size_t size, const char* path) {
    char cwd[profile::searchPathSize];
    if (!currentDirectory(cwd, sizeof cwd - 1)) return false;
    const char separator[] = {insertedSeparator(), '\0'};
    if (!appendBounded(cwd, sizeof cwd, separator) || !mergePath(out, size, cwd, path)) {
        return false;
    }
    char* to = out;
    for (const char* from = out; *from; ++from) {
        if (!(isSeparator(*from) && to > out && isSeparator(to[-1]))) *to++ = *from;
    }
    *to = '\0';
    return true;
}

// The file the archive name leads to, looked up once per archive name.
struct ArchiveIdentity {
    char name[pathBufferSize];   // the archive name it was taken for; empty: none yet
    bool known;                  // the archive exists
    FileStamp stamp;             // device, inode (NT: volume serial, file index) and size
} archiveIdentity;

// Whether path (as selected, before the base directory; record: what the search found) is the
// archive being written. The same text as the archive name always is; so is any other name of
// the same file (./arch.arj, an absolute path, ../here/arch.arj, a symbolic or hard link):
// such a file would be added to its own archive, and a move would then delete the new archive
// with the files. The search's stamp tells which file it found, where it has one; elsewhere a
// file of the archive's size is looked at.
bool isTheArchive(const char* path, const FileEntry& record) {
    const char* const archive = selectionRules.archiveName;
    if (archive[0] == '\0') return false;
    if (sameName(path, archive)) return true;
    if (record.attributes & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) return false;
    ArchiveIdentity& id = archiveIdentity;
    if (strcmp(id.name, archive) != 0) {
        copyBounded(id.name, sizeof id.name, archive);
        const int handle = openInputFile(archive, false, &id.stamp);
        id.known = handle >= 0 && id.stamp.size >= 0;
        if (handle >= 0) closeFile(handle);
    }
    if (!id.known) return false;
    if (record.stamp.size >= 0)
        return record.stamp.device == id.stamp.device && record.stamp.inode == id.stamp.inode;
    if (int64_t(record.size) != id.stamp.size) return false;
    char full[pathBufferSize];
    uint64_t device, inode;
    return mergePath(full, sizeof full, selectionRules.baseDirectory, path) && fileIdentity(full, device, inode) &&
           device == id.stamp.device && inode == id.stamp.inode;
}

// The shared buffer of fullName and the entry merged into it last.
char mergedName[pathBufferSize];
// The shared buffer of storedName for a name whose ".." it resolves.
char resolvedStoredName[pathBufferSize];
const FileEntry* mergedEntry = nullptr;
const char* mergedEntryName = nullptr;

}  // namespace

// Open addressing with linear probing over (hash, entry). Entries are inserted in list order
// and never removed, so among entries with the same key the earliest one lies first on the
// probe path: a look-up finds the first entry in list order, as a walk would.
struct NameIndex {
    struct Slot {
        uint64_t hash;
        FileEntry* entry;  // null: free
    };
    Slot* slots = nullptr;
    size_t mask = 0;       // slot count - 1
    size_t count = 0;
    FileEntry* last = nullptr;  // the last entry indexed; later ones are added on the next use
    // Stored names only: the settings the keys were made with.
    int32_t excludePath = 0;
    int32_t fullPath = 0;
    char baseDirectory[pathBufferSize] = {};

    ~NameIndex() { free(slots); }

    void place(uint64_t hash, FileEntry* entry) {
        size_t i = size_t(hash) & mask;
        while (slots[i].entry) i = (i + 1) & mask;
        slots[i] = {hash, entry};
    }

    // Adds the entries appended after `last`, growing the table (re-inserted in list order).
    template <class Key>
    void catchUp(const FileList& list, Key key) {
        FileEntry* const from = last ? last->next : list.head;
        if (!from) return;
        size_t added = 0;
        for (FileEntry* e = from; e; e = e->next) ++added;
        if ((count + added) * 2 > mask + 1 || !slots) {
            size_t size = 64;
            while (size < (count + added) * 2) size *= 2;
            Slot* const grown = static_cast<Slot*>(calloc(size, sizeof(Slot)));
            if (!grown) outOfMemory("malloc");
            free(slots);
            slots = grown;
            mask = size - 1;
            count = 0;
            last = nullptr;
        }
        for (FileEntry* e = last ? last->next : list.head; e; e = e->next) {
            place(hashName(key(*e)), e);
            ++count;
            last = e;
        }
    }

    template <class Key>
    FileEntry* find(const char* name, Key key) const {
        const uint64_t hash = hashName(name);
        for (size_t i = size_t(hash) & mask; slots[i].entry; i = (i + 1) & mask) {
            if (slots[i].hash == hash && sameName(key(*slots[i].entry), name)) {
                return slots[i].entry;
            }
        }
        return nullptr;
    }
};

FileList::~FileList() {
    for (FileEntry* e = head; e;) {
        FileEntry* const next = e->next;
        if (e == mergedEntry) mergedEntry = nullptr;
        free(e->name);
        delete e;
        e = next;
    }
    delete names;
    delete storedNames;
}

bool sameName(const char* a, const char* b) {
    for (; *a; ++a, ++b) {
        if (nameByte(*a) != nameByte(*b)) return false;
    }
    return *b == '\0';
}

bool isTempName(const char* path) {
    static constexpr char TEMP_PREFIX[] = "ARJTEMP.$";
    const char* const name = nameStart(path);
    for (size_t i = 0; i < sizeof TEMP_PREFIX - 1; ++i) {
        if (foldCase(name[i]) != TEMP_PREFIX[i]) return false;  // also stops at the NUL
    }
    return true;
}

FileEntry& appendEntry(FileList& list, const char* name, const FileEntry& record) {
    FileEntry* const entry = new (std::nothrow) FileEntry;
    const size_t length = strlen(name);
    char* const copy = static_cast<char*>(malloc(length + 1));
    if (!entry || !copy) outOfMemory("new");
    memcpy(copy, name, length + 1);
    if constexpr (profile::upperCaseNames) {
        for (char* p = copy; *p; ++p) *p = foldCase(*p);
    }
    entry->size = record.size;
    entry->name = copy;
    entry->time = record.time;
    entry->date = record.date;
    entry->attributes = record.attributes;
    entry->headerMode = record.headerMode;
    entry->headerTime = record.headerTime;
    entry->tooLarge = record.tooLarge;
    entry->symbolicLink = record.symbolicLink;
    entry->unstorableName = record.unstorableName;
    entry->leftOut = record.leftOut;
    entry->error = record.error;
    entry->stamp = record.stamp;
    if (list.tail) {
        list.tail->next = entry;
    } else {
        list.head = entry;
    }
    list.tail = entry;
    return *entry;
}

FileEntry* findByName(FileList& list, const char* path) {
    if (!list.head) return nullptr;
    if (!list.names) list.names = new NameIndex;
    const auto key = [](const FileEntry& e) -> const char* { return e.name; };
    list.names->catchUp(list, key);
    return list.names->find(path, key);
}

FileEntry* findByStoredName(FileList& list, const char* name) {
    if (!list.head) return nullptr;
    // The keys are made in the shared buffers of fullName and storedName: a name held there
    // is copied first.
    char copy[pathBufferSize];
    if ((name >= mergedName && name < mergedName + sizeof mergedName) ||
        (name >= resolvedStoredName && name < resolvedStoredName + sizeof resolvedStoredName)) {
        copyBounded(copy, sizeof copy, name);
        name = copy;
    }
    NameIndex*& index = list.storedNames;
    // Stored names follow -e, -jf and the base directory; keys made under other values are
    // thrown away (the run sets them once, before anything is selected).
    if (index && (index->excludePath != selectionRules.excludePath ||
                  index->fullPath != selectionRules.fullPath ||
                  strcmp(index->baseDirectory, selectionRules.baseDirectory) != 0)) {
        delete index;
        index = nullptr;
    }
    if (!index) {
        index = new NameIndex;
        index->excludePath = selectionRules.excludePath;
        index->fullPath = selectionRules.fullPath;
        copyBounded(index->baseDirectory, sizeof index->baseDirectory, selectionRules.baseDirectory);
    }
    const auto key = [](const FileEntry& e) { return storedName(e); };
    index->catchUp(list, key);
    return index->find(name, key);
}

const char* fullName(const FileEntry& entry) {
    if (selectionRules.baseDirectory[0] == '\0') return entry.name;
    if (mergedEntry != &entry || mergedEntryName != entry.name) {
        // addFoundFile has made sure that the merged name fits; an entry made elsewhere that
        // does not gets the empty name, which no file has.
        if (!mergePath(mergedName, sizeof mergedName, selectionRules.baseDirectory, entry.name)) {
            mergedName[0] = '\0';
        }
        mergedEntry = &entry;
        mergedEntryName = entry.name;
    }
    return mergedName;
}

const char* displayName(const FileEntry& entry) {
    switch (selectionRules.nameDisplay) {
    case -1: return nameStart(entry.name);
    case 1: return entry.name;
    default: return fullName(entry);
    }
}

const char* storedName(const FileEntry& entry) {
    const char* name;
    switch (selectionRules.excludePath) {
    case -1: name = nameStart(entry.name); break;
    case 1: name = entry.name; break;
    default: name = fullName(entry); break;
    }
    return storedPathOf(name, selectionRules.fullPath, resolvedStoredName, sizeof resolvedStoredName);
}

int scanDirectory(FileList& list, const char* spec, unsigned attributeMask) {
    // A spec ending in a separator has no name to search for; merged with a base directory
    // it would lose that separator and find the directory itself under a wrong name.
    if (*nameStart(spec) == '\0') return 0;
    char searchPath[profile::searchPathSize];
    if (!mergePath(searchPath, sizeof searchPath, selectionRules.baseDirectory, spec)) {
        reportTooLong(spec);
        return 0;
    }
    const char* const pattern = nameStart(spec);
    const PatternKind kind = patternKind(spec);
    if (kind == PatternKind::ListAllThenFilter) {
        char* const name = nameStart(searchPath);
        if (!copyBounded(name, sizeof searchPath - size_t(name - searchPath), "*.*")) {
            reportTooLong(spec);
            return 0;
        }
    }
    DirEntry found;
    // A file's stamp is what a move deletes by (a kept one's is the one found here).
    const unsigned stamps = selectionRules.findStamps ? FIND_STAMPS : 0;
    DirSearch* const search = findFirst(searchPath, attributeMask | stamps, found);
    if (!search) return errno;
    do {
        if (found.name[0] == '.') {
            const bool selfOrParent = found.name[1] == '\0' || strcmp(found.name, "..") == 0;
            if (selfOrParent || profile::dotNamesHidden) continue;
        }
        if (kind != PatternKind::SearchOnly && !matchFileName(pattern, found.name)) continue;
        FileEntry record;
        record.size = found.size;
        record.time = uint16_t(found.dosTime & 0xFFFF);
        record.date = uint16_t(found.dosTime >> 16);
        record.attributes = found.attributes;
        record.headerMode = found.headerMode;
        record.headerTime = found.headerTime;
        record.tooLarge = found.tooLarge;
        record.symbolicLink = found.symbolicLink;
        record.unstorableName = found.unstorableName;
        record.leftOut = found.leftOut;
        record.error = found.error;
        record.stamp = found.stamp;
        appendEntry(list, found.name, record);
    } while (findNext(search, found));
    const int error = errno;
    findClose(search);
    return error;
}

namespace {

// addFoundFile within a search that goes into subdirectories or not (recurse).
void addFound(FileList& list, const char* path, const FileEntry& record, bool named, bool recurse) {
    if (*path == '\0') return;
    if (findByName(list, path)) return;  // the first selection of a path wins
    if (isTheArchive(path, record)) {
        if (named) reportError(EXIT_USER_ERROR, "Can't add archive %s to itself", selectionRules.archiveName);
        return;
    }
    if (isTempName(path)) return;
    if (excluded(path)) return;
    // What is not archived is said, whether it was named or met by the search.
    using LeftOut = DirEntry::LeftOut;
    switch (record.leftOut) {
    case LeftOut::no: break;
    case LeftOut::notRegular: reportNote("%s: not a regular file, not archived", ShownName(path).text); return;
    case LeftOut::danglingLink:
        reportNote("%s: dangling symbolic link, not archived", ShownName(path).text);
        return;
    case LeftOut::linkLoop: reportNote("%s: symbolic link loop, not archived", ShownName(path).text); return;
    case LeftOut::lookUpFailed:
        reportError(EXIT_ERRORS_FOUND, "Can't open %s: %s", ShownName(path).text, systemReason(record.error));
        return;
    }
    // A directory reached through a link is neither entered nor archived (it may lead into a
    // cycle); with -r the tree walk names it.
    if ((record.attributes & ATTR_DIRECTORY) && record.symbolicLink) {
        if (!recurse) reportNote("%s: symbolic link to a directory, not followed", ShownName(path).text);
        return;
    }
    if (selectionRules.baseDirectory[0] != '\0') {
        char merged[pathBufferSize];
        if (!mergePath(merged, sizeof merged, selectionRules.baseDirectory, path)) {
            reportTooLong(path);
            return;
        }
    }
    if (record.unstorableName) {   // directories: named where the tree walk meets them
        if (!(record.attributes & ATTR_DIRECTORY)) reportUnstorable(path);
        return;
    }
    if (record.tooLarge) {
        reportError(EXIT_ERRORS_FOUND, "File too large for the archive format (4 GB or more): %s",
                    path);
        return;
    }
    appendEntry(list, path, record);
}

}  // namespace

void addFoundFile(FileList& list, const char* path, const FileEntry& record, bool named) {
    addFound(list, path, record, named, selectionRules.recurse);
}

namespace {

// One walk of the selection: one file-name pattern with everything it leads to (its
// subdirectories, the list files it names and their patterns in turn).
struct Walk {
    bool recurse;   // the subdirectories are searched too (-r, or a tree named)
    // The list files being read, outermost first, as resolved names. A list file that names
    // itself, directly or through others, is not read again: everything it selects is selected
    // already, and reading on would never end.
    static constexpr int NESTING_LIMIT = 32;
    const char* listsBeingRead[NESTING_LIMIT] = {};
    int listNesting = 0;
    unsigned long searchHits = 0;   // entries the searches reported so far, whether taken or not
};

FileFailure addSpecIn(Walk& walk, FileList& list, const char* spec, const char* markers, bool quiet);

// Adds every line of the list file as a spec.
FileFailure readLines(Walk& walk, FileList& list, const char* name) {
    char* text = nullptr;
    if (FileFailure failure = readTextFile(name, 0, text)) return failure;
    StringList lines;
    splitInto(lines, text, '\n');
    free(text);
    for (const StringList::Node* line = lines.first(); line; line = line->next) {
        if (FileFailure failure = addSpecIn(walk, list, line->text, "@", false)) return failure;
    }
    return {};
}

FileFailure readList(Walk& walk, FileList& list, const char* name) {
    char resolved[profile::searchPathSize];
    if (!resolvedName(resolved, sizeof resolved, name)) {
        copyBounded(resolved, sizeof resolved, name);
    }
    for (int i = 0; i < walk.listNesting; ++i) {
        if (sameName(walk.listsBeingRead[i], resolved)) return {};
    }
    if (walk.listNesting == Walk::NESTING_LIMIT) {
        reportError(EXIT_ERRORS_FOUND, "List files nested too deeply: %s", name);
        return {};
    }
    walk.listsBeingRead[walk.listNesting++] = resolved;
    FileFailure failure = readLines(walk, list, name);
    --walk.listNesting;
    return failure;
}

}  // namespace

FileFailure readListFile(FileList& list, const char* name) {
    Walk walk{selectionRules.recurse};
    return readList(walk, list, name);
}

namespace {

bool hasWildcard(const char* spec) { return strpbrk(spec, "?*[") != nullptr; }

void reportNotFound(const char* spec) { reportError(EXIT_ERRORS_FOUND, "Can't find %s", spec); }

// The searching half of addSpec: the spec itself, and with -r its subdirectories.
FileFailure addSpecFound(Walk& walk, FileList& list, const char* spec, bool listSpec, bool quiet);

}  // namespace

bool directoryPartExists(const char* spec) {
    const size_t length = size_t(nameStart(spec) - spec);
    if (length == 0) return true;   // the current (or base) directory
    char part[pathBufferSize];
    char merged[profile::searchPathSize];
    if (length >= sizeof part) return true;   // too long: the search reports it
    memcpy(part, spec, length);
    part[length] = '\0';
    if (!mergePath(merged, sizeof merged, selectionRules.baseDirectory, part)) return true;
    uint8_t attributes = 0;
    return getAttributes(merged, attributes) && (attributes & ATTR_DIRECTORY) != 0;
}

FileFailure addSpec(FileList& list, const char* spec, const char* markers, bool quiet, bool wholeTree) {
    Walk walk{wholeTree || selectionRules.recurse};
    return addSpecIn(walk, list, spec, markers, quiet);
}

namespace {

FileFailure addSpecIn(Walk& walk, FileList& list, const char* spec, const char* markers, bool quiet) {
    if (*spec == '\0') return {};
    const bool listSpec = markers && strchr(markers, *spec);
    if (listSpec) ++spec;
    if (sameName(spec, selectionRules.archiveName)) {
        if (!quiet) {
            reportError(EXIT_USER_ERROR, "Can't add archive %s to itself", selectionRules.archiveName);
        }
        return {};
    }
    // A mistyped name must not end a run in silence with nothing archived: a name without
    // wildcards that finds nothing, or a directory part that does not exist, is an error. A
    // wildcard that matches nothing in an existing directory stays silent.
    if (!quiet && !directoryPartExists(spec)) {
        reportNotFound(spec);
        return {};
    }
    const unsigned long hitsBefore = walk.searchHits;
    if (FileFailure failure = addSpecFound(walk, list, spec, listSpec, quiet)) return failure;
    // (A spec too long for the path buffers has been reported as such, and a spec of blanks
    // is a list file's empty line in all but name.)
    if (!quiet && walk.searchHits == hitsBefore && !hasWildcard(spec) && strlen(spec) < pathBufferSize &&
        spec[strspn(spec, " \t")] != '\0') {
        char merged[profile::searchPathSize];
        uint8_t attributes = 0;
        if (!mergePath(merged, sizeof merged, selectionRules.baseDirectory, spec) || !nameExists(merged)) {
            reportNotFound(spec);
        } else if (!listSpec && getAttributes(merged, attributes) && (attributes & ATTR_DIRECTORY)) {
            // A directory named without its tree mark selects no file in it: said, with the way.
            reportNote("%s: a directory, not archived (%s%c archives its tree)", merged, spec, insertedSeparator());
        }
    }
    return {};
}

void reportUnreadableDirectory(const char* spec, int error) {
    char directory[pathBufferSize];
    const size_t length = size_t(nameStart(spec) - spec);
    copyBounded(directory, length < sizeof directory ? length + 1 : sizeof directory, spec);
    const ShownName shown(directory);
    reportError(EXIT_ERRORS_FOUND, "Can't read directory %s: %s", shown.text[0] != '\0' ? shown.text : ".",
                systemReason(error));
}

FileFailure addSpecFound(Walk& walk, FileList& list, const char* spec, bool listSpec, bool quiet) {
    // The working copy: the directory part of spec, then each found name in turn.
    char work[pathBufferSize];
    if (!copyBounded(work, sizeof work, spec)) {
        reportTooLong(spec);
        return {};
    }
    char* const namePart = nameStart(work);
    const size_t nameRoom = sizeof work - size_t(namePart - work);
    {
        FileList found;
        // Names that are not archived are found too, to be named (not list files: one that is
        // a FIFO is read as any other).
        const unsigned leftOut = listSpec ? 0 : FIND_LEFT_OUT;
        const int error = scanDirectory(found, spec, selectionRules.searchAttributes | leftOut);
        if (error != 0) reportUnreadableDirectory(spec, error);
        // A name given as it stands names what it finds.
        const bool named = !quiet && !hasWildcard(spec);
        for (const FileEntry* e = found.head; e; e = e->next) {
            ++walk.searchHits;
            if (!copyBounded(namePart, nameRoom, e->name)) {
                *namePart = '\0';
                reportError(EXIT_ERRORS_FOUND, "Name too long: %s%s", work, e->name);
                continue;
            }
            if (listSpec) {
                if (e->attributes & ATTR_DIRECTORY) continue;  // -a1 finds these too
                // A list file is read where the search found it: in the base directory.
                char listName[pathBufferSize];
                if (!mergePath(listName, sizeof listName, selectionRules.baseDirectory, work)) {
                    reportTooLong(work);
                    continue;
                }
                if (FileFailure failure = readList(walk, list, listName)) return failure;
            } else {
                addFound(list, work, *e, named, walk.recurse);
            }
        }
    }
    if (!walk.recurse || listSpec) return {};

    const char* const specName = nameStart(spec);
    if (!copyBounded(namePart, nameRoom, "*.*")) {
        reportTooLong(spec);
        return {};
    }
    FileList directories;
    scanDirectory(directories, work, selectionRules.searchAttributes | ATTR_DIRECTORY | FIND_DIRECTORIES);
    *namePart = '\0';   // work: the directory part of spec
    const char separator[] = {insertedSeparator(), '\0'};
    for (const FileEntry* d = directories.head; d; d = d->next) {
        if (!(d->attributes & ATTR_DIRECTORY)) continue;
        // A directory reached through a symbolic link is not entered: it may lead in a cycle.
        if (d->symbolicLink) {
            char named[pathBufferSize];
            if (copyBounded(named, sizeof named, work) && appendBounded(named, sizeof named, d->name) &&
                !excluded(named) && !excludedTree(named))
                reportNote("%s: symbolic link to a directory, not followed", ShownName(named).text);
            continue;
        }
        if (d->unstorableName) {
            char named[pathBufferSize];
            if (copyBounded(named, sizeof named, work) && appendBounded(named, sizeof named, d->name))
                reportUnstorable(named);
            continue;
        }
        // directory part of spec, the directory, a separator, the name part of spec
        char sub[pathBufferSize];
        const bool named = copyBounded(sub, sizeof sub, work) && appendBounded(sub, sizeof sub, d->name);
        // A tree left out by -x is not searched at all.
        if (named && excludedTree(sub)) continue;
        if (!named || !appendBounded(sub, sizeof sub, separator) ||
            !appendBounded(sub, sizeof sub, specName)) {
            reportError(EXIT_ERRORS_FOUND, "Name too long: %s%s%s%s", work, d->name, separator,
                        specName);
            continue;
        }
        if (FileFailure failure = addSpecIn(walk, list, sub, "", true)) return failure;
    }
    return {};
}

}  // namespace

bool findVolumeLabel(char drive, FileEntry& label, std::string& name) {
    if constexpr (POSIX_NAMES) {
        (void)drive;
        (void)label;
        (void)name;
        return false;
    } else {
        char pattern[] = "c:\\*.*";
        pattern[0] = drive;
        DirEntry found;
        DirSearch* const search = findFirst(drive == '?' ? pattern + 2 : pattern, 0x3F, found);
        bool have = false;
        for (bool more = search != nullptr; more && !have; more = !have && findNext(search, found))
            have = (found.attributes & ATTR_VOLUME_LABEL) != 0;
        findClose(search);
        if (!have) return false;
        name = found.name;
        label = FileEntry{};
        label.name = name.data();
        label.size = found.size;
        label.time = uint16_t(found.dosTime);
        label.date = uint16_t(found.dosTime >> 16);
        label.attributes = found.attributes;
        label.headerMode = found.headerMode;
        label.headerTime = found.headerTime;
        return true;
    }
}
