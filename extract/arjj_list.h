// extract/arjj_list.h - the listings of arjj: the table of l and v, and the JSON lines of
// l --json and v --json. An entry split across volumes is listed once, with the sizes of all
// its parts. In a chapter archive every entry shows the range of chapters it belongs to (the
// first and last chapter bytes of its header) and the chapter labels (file type 5) are listed
// as entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/arj_header.h"

struct ListedEntry {
    const HeaderRecord* header = nullptr;   // its first part
    uint64_t original = 0;                  // all parts together
    uint64_t packed = 0;
    unsigned parts = 1;                     // volumes it spans
    std::vector<uint32_t> partCrcs;         // the CRC-32 of each part, when it spans volumes
    unsigned sequence = 0;                  // 1 for the first entry listed
    unsigned archiveChapter = 0;            // the archive's last chapter; 0: no chapter archive
};

// The chapter range of an entry of a chapter archive: the bytes of the host data field.
inline unsigned firstChapter(const HeaderRecord& h) { return h.get8(OFS_HOST_DATA); }
inline unsigned lastChapter(const HeaderRecord& h) { return h.get8(OFS_HOST_DATA + 1); }

// Heading: the archive name, its comment, the column titles. verbose: v. archiveChapter: the
// main header's last chapter (0: no chapter archive, no chapter column).
void listHeading(FILE* out, const char* archiveName, const char* mainComment, bool verbose,
                 unsigned archiveChapter);
// One entry: the sizes, ratio, date and time, attributes, marks, then the full stored path, last,
// so that no name of any length or script can move a column. v adds its sequence line before and
// the stored details after.
void listRow(FILE* out, const ListedEntry& entry, bool verbose);
void listTotals(FILE* out, unsigned entries, uint64_t original, uint64_t packed);

// One JSON object on one line, ending in '\n'. verbose adds the fields only v shows.
std::string jsonLine(const ListedEntry& entry, bool verbose);
// The object of the archive itself, the first line of a JSON listing: "kind":"archive" where
// every entry has "kind":"entry"; the main header's fields.
std::string jsonArchiveLine(const HeaderRecord& mainHeader, const char* archiveName, bool verbose);
// text as a JSON string, quotes included; false in valid when text is not UTF-8 (every byte that
// is not part of a UTF-8 character is then U+FFFD).
std::string jsonString(const char* text, bool* valid = nullptr);
