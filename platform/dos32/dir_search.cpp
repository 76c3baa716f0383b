// platform/dos32/dir_search.cpp - find first / find next with DOS attribute masks over INT 21h
// AH=4Eh / AH=4Fh.
//
// DOS keeps the state of a search in the disk transfer area (DTA), which lies in the transfer
// buffer: each search keeps a copy of its 43 bytes and puts it back before its next call, so
// that searches may nest (the recursion of -r searches a subdirectory in the middle of its
// parent's listing). The directory is listed whole ("dir\*.*") and every name is matched with
// our own DOS-style matcher, as on the other systems: DOS's own matcher ignores what follows a
// '*' in a name part.
//
// Which entries are reported: the DOS rule. Plain files always; an entry with the hidden,
// system or directory bit only when the mask holds every such bit it has; the volume label
// only when the mask holds 0x08. The label comes first, from a search for the label alone
// (CX=08h): the DOS versions differ in what a search with 0x08 among other bits gives (DOSBox's
// none, some only the label), so the listing itself is searched without it and reports no
// label. Names are 8.3, in upper case as DOS gives them; the entries "." and ".." never.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos32/dos_io.h"
#include "platform/platform.h"
#include "platform/common/search_start.h"
#include "platform/common/wildcard.h"

struct DirSearch {
    uint8_t dta[dos_io::DTA_SIZE] = {};
    std::string directory;   // the directory part, with its separator, or empty
    std::string pattern;     // the name part
    unsigned mask = 0;
    bool first = false;      // dta holds the first result, not yet looked at
    bool ended = false;      // the listing has no more
    bool label = false;      // labelDta holds the volume label, not yet reported
    uint8_t labelDta[dos_io::DTA_SIZE] = {};
};

namespace {

constexpr uint8_t SPECIAL = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_VOLUME_LABEL;
constexpr size_t DTA_ATTRIBUTE = 0x15, DTA_TIME = 0x16, DTA_DATE = 0x18, DTA_SIZE_FIELD = 0x1A, DTA_NAME = 0x1E;

uint16_t word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool reported(uint8_t attributes, unsigned mask) {
    if (attributes & ATTR_VOLUME_LABEL) return (mask & ATTR_VOLUME_LABEL) != 0;
    return (attributes & SPECIAL & ~mask) == 0;
}

void setDta() {
    RealModeRegisters r = dos_io::registers(0x1A00);
    r.edx = dos_io::DTA;
    realModeInterrupt(0x21, &r);
}

bool describe(DirSearch& search, const uint8_t* d, DirEntry& entry) {
    char name[14];
    memcpy(name, d + DTA_NAME, 13);
    name[13] = '\0';
    if (name[0] == '\0' || name[0] == '.') return false;   // ".", ".." and dot names (hidden here)
    const uint8_t attributes = d[DTA_ATTRIBUTE];
    if (!reported(attributes, search.mask) || ((attributes & ATTR_VOLUME_LABEL) && d != search.labelDta)) return false;
    if ((attributes & ATTR_VOLUME_LABEL) == 0 && !matchFileName(search.pattern.c_str(), name)) return false;
    strcpy(entry.name, name);
    entry.attributes = uint8_t(attributes & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_VOLUME_LABEL |
                                             ATTR_DIRECTORY | ATTR_ARCHIVE));
    const bool directory = (attributes & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) != 0;
    entry.size = directory ? 0 : uint32_t(word(d + DTA_SIZE_FIELD)) | uint32_t(word(d + DTA_SIZE_FIELD + 2)) << 16;
    entry.dosTime = uint32_t(word(d + DTA_DATE)) << 16 | word(d + DTA_TIME);
    entry.tooLarge = false;        // FAT sizes are 32 bits
    entry.unstorableName = false;  // no DOS name holds a '\'
    entry.symbolicLink = false;
    // Host 0 stores the DOS attribute byte and the DOS date-time.
    entry.headerMode = entry.attributes;
    entry.headerTime = entry.dosTime;
    entry.stamp = FileStamp{};
    entry.leftOut = DirEntry::LeftOut::no;
    entry.error = 0;
    if (!directory && (search.mask & FIND_STAMPS) != 0) {
        const std::string path = search.directory + name;
        const int handle = openFileForReading(path.c_str(), false);
        if (handle >= 0) {
            stampOfOpenFile(handle, entry.stamp);
            closeFile(handle);
        }
    }
    return true;
}

// AH=4Eh over the directory's "*.*" with the attributes; the DTA copied into dta.
bool searchFirst(const std::string& directory, unsigned attributes, uint8_t* dta, unsigned& dosError) {
    const std::string listing = directory + "*.*";
    if (!dos_io::putName(listing.c_str(), dos_io::NAME_A)) {
        dosError = 0x03;
        return false;
    }
    setDta();
    RealModeRegisters r = dos_io::registers(0x4E00);
    r.ecx = attributes;
    r.edx = dos_io::NAME_A;
    realModeInterrupt(0x21, &r);
    if (carrySet(r)) {
        dosError = r.eax & 0xFFFF;
        return false;
    }
    copyFromLow(dta, dos_io::lowAddress(dos_io::DTA), dos_io::DTA_SIZE);
    return true;
}

// errno after a search that ends: 0 when there was nothing (more) to find, else the reason.
void noteSearchEnd(unsigned dosError) {
    errno = dosError == 0x02 || dosError == 0x03 || dosError == 0x12 ? 0 : dos_io::errnoOf(dosError);
}

}  // namespace

DirSearch* findFirst(const char* pattern, unsigned attributeMask, DirEntry& entry) {
    pollSignals();
    errno = 0;
    const char* end = pattern;   // just past the directory part: after the last separator or a drive's ':'
    for (const char* p = pattern; *p; ++p)
        if (*p == '\\' || *p == '/' || (*p == ':' && p == pattern + 1)) end = p + 1;
    if (*end == '\0') return nullptr;
    if (strlen(pattern) + 4 >= dos_io::NAME_SIZE) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    DirSearch* search = new DirSearch;
    search->directory.assign(pattern, size_t(end - pattern));
    search->pattern = end;
    search->mask = attributeMask;
    unsigned dosError = 0;
    if ((attributeMask & ATTR_VOLUME_LABEL) != 0)
        search->label = searchFirst(search->directory, ATTR_VOLUME_LABEL, search->labelDta, dosError) &&
                        (search->labelDta[DTA_ATTRIBUTE] & ATTR_VOLUME_LABEL) != 0;
    search->first = searchFirst(search->directory, attributeMask & 0x37, search->dta, dosError);
    if (!search->first) {
        search->ended = true;
        if (!search->label) {
            noteSearchEnd(dosError);
            delete search;
            return nullptr;
        }
    }
    return withFirstEntry(search, entry);
}

bool findNext(DirSearch* search, DirEntry& entry) {
    errno = 0;
    if (search->label) {
        search->label = false;
        if (describe(*search, search->labelDta, entry)) return true;
    }
    for (;;) {
        if (search->ended) return false;
        pollSignals();
        if (search->first) {
            search->first = false;
        } else {
            copyToLow(dos_io::lowAddress(dos_io::DTA), search->dta, dos_io::DTA_SIZE);
            setDta();
            RealModeRegisters r = dos_io::registers(0x4F00);
            realModeInterrupt(0x21, &r);
            if (carrySet(r)) {
                search->ended = true;
                noteSearchEnd(r.eax & 0xFFFF);
                return false;
            }
            copyFromLow(search->dta, dos_io::lowAddress(dos_io::DTA), dos_io::DTA_SIZE);
        }
        if (describe(*search, search->dta, entry)) return true;
    }
}

void findClose(DirSearch* search) { delete search; }
