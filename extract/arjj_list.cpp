// extract/arjj_list.cpp - the table and JSON listings.
#include "extract/arjj_list.h"

#include <cstring>
#include <ctime>

#include "base/terminal_text.h"
#include "platform/common/dos_time.h"
#include "platform/platform.h"

namespace {

// "2025-06-15 13:30:20" (separator ' ') or the ISO 8601 form (separator 'T') of a time field
// of a header from host: host 2 holds a Unix time, shown in local time in the table and in UTC
// ('Z') in JSON; every other host a local DOS date-time, which has no zone.
void formatStamp(unsigned host, uint32_t value, char (&text)[24], bool iso) {
    if (host == HOST_UNIX) {
        struct tm parts;
        const bool ok = splitUnixTime(int64_t(value), iso, parts);
        // strftime returns 0 when the text does not fit. That case and a time that could not be
        // split both get the zero stamp, which has the same length, so table columns and the JSON
        // form hold.
        if (ok && strftime(text, sizeof text, iso ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts)) return;
        snprintf(text, sizeof text, iso ? "0000-00-00T00:00:00Z" : "0000-00-00 00:00:00");
        return;
    }
    const dos_time::Fields f = dos_time::unpack(value);
    snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", f.year, f.month, f.day, iso ? 'T' : ' ', f.hour,
             f.minute, f.second);
}

void formatTime(const HeaderRecord& h, char (&text)[24], bool iso) { formatStamp(h.hostOs(), h.fileTime(), text, iso); }

// Ten characters and the terminator: the Unix form, such as "drwxr-xr-x", fills the array exactly.
// The two label types are tested before the host, so their word is shown whatever host wrote the
// entry.
void formatAttributes(const HeaderRecord& h, char (&text)[11]) {
    const unsigned mode = h.accessMode();
    if (h.fileType() == TYPE_VOLUME_LABEL) {
        snprintf(text, sizeof text, "label");
    } else if (h.fileType() == TYPE_CHAPTER_LABEL) {
        snprintf(text, sizeof text, "chapter");
    } else if (h.hostOs() == HOST_UNIX) {
        const char* const bits = "rwxrwxrwx";
        text[0] = h.fileType() == TYPE_DIRECTORY ? 'd' : '-';
        // From bit 8 down to bit 0: mode 0755 gives "rwxr-xr-x" after the type letter. This must
        // run before the special bits below, which look for the 'x' set here: 04755 turns it into
        // "rwsr-xr-x", 04644 into "rwSr--r--".
        for (int i = 0; i < 9; ++i) text[1 + i] = (mode >> (8 - i)) & 1 ? bits[i] : '-';
        // Set-user-id, set-group-id and sticky in the execute places, as ls shows them: lower
        // case over an execute bit, upper case where it is off.
        if (mode & 04000) text[3] = text[3] == 'x' ? 's' : 'S';
        if (mode & 02000) text[6] = text[6] == 'x' ? 's' : 'S';
        if (mode & 01000) text[9] = text[9] == 'x' ? 't' : 'T';
        text[10] = '\0';
    } else {
        // DOS attributes: directory, archive, read-only, hidden, system.
        snprintf(text, sizeof text, "%c%c%c%c%c",
                 (mode & ATTR_DIRECTORY) || h.fileType() == TYPE_DIRECTORY ? 'd' : '-', mode & 0x20 ? 'a' : '-',
                 mode & 0x01 ? 'r' : '-', mode & 0x02 ? 'h' : '-', mode & 0x04 ? 's' : '-');
    }
}

// The compressed size over the original as plov shows it when it adds a file: "%3u.%u%%",
// rounded to a tenth of a percent; 0.0% for nothing.
void formatRatio(char (&text)[16], uint64_t packed, uint64_t original) {
    // Adding half of the divisor rounds to the nearest tenth: 1 of 3 gives (1000 + 1) / 3 = 333,
    // shown as " 33.3%". An original size of 0 is caught before the division. Data that grew shows
    // more than 100%.
    const uint64_t permille = original ? (packed * 1000 + original / 2) / original : 0;
    snprintf(text, sizeof text, "%3u.%u%%", unsigned(permille / 10), unsigned(permille % 10));
}

// Two types share "binary" and unlisted ones are "unknown"; jsonLine writes the number as
// file_type beside the word, so they can still be told apart.
const char* typeName(unsigned type) {
    switch (type) {
    case TYPE_BINARY: return "binary";
    case TYPE_TEXT: return "text";
    case TYPE_DIRECTORY: return "directory";
    case TYPE_VOLUME_LABEL: return "label";
    case TYPE_CHAPTER_LABEL: return "chapter";
    case TYPE_SOUND: return "sound";
    case TYPE_BARE_T: return "binary";
    default: return "unknown";
    }
}

// Length of the UTF-8 character starting at s (1 to 4), or 0 when it is not one.
size_t utf8Length(const unsigned char* s) {
    const unsigned c = s[0];
    size_t n;
    uint32_t code;
    if (c < 0x80) return 1;
    // n is the length the lead byte announces and code its payload bits. A continuation byte in
    // first place (80 to BF) or a byte from F8 up matches no form and gives 0.
    if ((c & 0xE0) == 0xC0) { n = 2; code = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; code = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; code = c & 0x07; }
    else return 0;
    // A text cut short ends the loop in time: its terminating zero is not a continuation byte, so
    // nothing after it is read. For C3 A9 the code becomes 3 << 6 | 0x29 = 0xE9.
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (s[i] & 0x3F);
    }
    // The smallest code that needs n bytes, indexed by n. A longer form than needed is refused: C0
    // AF would be 0x2F, below 0x80. So are surrogates and codes above 0x10FFFF, which UTF-8 does
    // not allow.
    static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

// Prints what stands above the rows of listRow. The column widths here and in its format must
// change together, and archiveChapter must be zero or not in both, since it decides whether the
// chapter column exists.
void listHeading(FILE* out, const char* archiveName, const char* mainComment, bool verbose,
                 unsigned archiveChapter) {
    // Names and comments come from the archive: shown escaped on a terminal.
    printShown(out, "Archive: %s\n", archiveName);
    putComment(out, mainComment);
    if (archiveChapter != 0)
        fprintf(out, "Chapter archive, last chapter %u: e and x extract the entries of chapter %u\n", archiveChapter,
                archiveChapter);
    if (verbose) fprintf(out, "Sequence) Path\n");
    const bool chapters = archiveChapter != 0;
    // "Chapters " is nine characters, as wide as the "%8s " that listRow fills.
    fprintf(out, "   Original Compressed  Ratio Date       Time     Attributes GV %sName\n", chapters ? "Chapters " : "");
    fprintf(out, "----------- ---------- ------ ---------- -------- ---------- -- %s----\n", chapters ? "-------- " : "");
}

// entry.header must be set: it is read without a test. Sizes come from the entry and not from the
// header, and with verbose the path stands on a line before the row, the details on lines after
// it.
void listRow(FILE* out, const ListedEntry& entry, bool verbose) {
    const HeaderRecord& h = *entry.header;
    char when[24], attributes[11], ratio[16];
    formatTime(h, when, false);
    formatAttributes(h, attributes);
    formatRatio(ratio, entry.packed, entry.original);
    if (verbose) printShown(out, "%u) %s\n", entry.sequence, h.fileName());
    // In a chapter archive: the chapters the entry belongs to ("2", "1-3").
    char chapters[16] = "";
    // Left empty outside a chapter archive, so the row's "%s" adds no column. Otherwise the range
    // is set right in eight places and a space: "1-3" gets five spaces in front.
    if (entry.archiveChapter != 0) {
        char range[12];
        if (firstChapter(h) == lastChapter(h))
            snprintf(range, sizeof range, "%u", firstChapter(h));
        else
            snprintf(range, sizeof range, "%u-%u", firstChapter(h), lastChapter(h));
        snprintf(chapters, sizeof chapters, "%8s ", range);
    }
    // Marks: G garbled, V spread over volumes.
    printShown(out, "%11llu %10llu %s %s %-10s %c%c %s%s\n", (unsigned long long)entry.original,
            (unsigned long long)entry.packed, ratio, when, attributes, h.flags() & FLAG_GARBLED ? 'G' : ' ',
            entry.parts > 1 || (h.flags() & FLAG_CONTINUES) ? 'V' : ' ', chapters, h.fileName());
    if (verbose) {
        fprintf(out, "    method %u, file type %u, host %u, version %u (needs %u), ", h.method(), h.fileType(),
                h.hostOs(), h.archiverVersion(), h.minVersion());
        // An entry in several parts has one CRC for each, listed in the order of partCrcs;
        // otherwise the header's own is shown.
        if (entry.parts > 1) {
            fprintf(out, "%u volumes, CRC", entry.parts);
            for (uint32_t crc : entry.partCrcs) fprintf(out, " %08x", unsigned(crc));
        } else {
            fprintf(out, "CRC %08x", unsigned(h.fileCrc()));
        }
        fprintf(out, ", flags 0x%02x\n", h.flags());
        const char* comment = h.comment();
        // An empty comment gets no label. putComment ends the text with a line feed where it has
        // none, so none is written here.
        if (*comment) {
            fputs("    comment: ", out);
            putComment(out, comment);
        }
    }
}

void listTotals(FILE* out, unsigned entries, uint64_t original, uint64_t packed) {
    char ratio[16];
    // The ratio of the sums, not the mean of the rows' ratios: 50 of 100 and 90 of 900 make 140 of
    // 1000, 14.0%, where the mean would be 30%.
    formatRatio(ratio, packed, original);
    fprintf(out, "----------- ---------- ------\n");
    fprintf(out, "%11llu %10llu %s %5u entr%s\n", (unsigned long long)original, (unsigned long long)packed, ratio,
            entries, entries == 1 ? "y" : "ies");
}

// Returns text with its quotes, as valid UTF-8 whatever bytes come in. valid may be null; when
// given, it is set in every case and turns false once a byte had to be replaced.
std::string jsonString(const char* text, bool* valid) {
    std::string s = "\"";
    if (valid) *valid = true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned c = *p;
        // These two tests come before utf8Length, which would accept the same bytes as characters
        // of length 1 and let them through unescaped.
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
            ++p;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            s += escaped;
            ++p;
        } else if (const size_t n = utf8Length(p)) {
            s.append(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            // One replacement for one byte, then the search goes on at the next byte, so a valid
            // character after a bad byte is kept. The bytes 8F 9B give two replacements.
            s += "\\ufffd";
            if (valid) *valid = false;
            ++p;
        }
    }
    return s + "\"";
}

// Builds one object on one line. A line feed in a name or comment is escaped by jsonString, so the
// only raw one is at the end.
std::string jsonLine(const ListedEntry& entry, bool verbose) {
    const HeaderRecord& h = *entry.header;
    char when[24], attributes[11], number[160];
    formatTime(h, when, true);
    formatAttributes(h, attributes);
    bool validName = true;
    std::string line = "{\"kind\":\"entry\",\"path\":" + jsonString(h.fileName(), &validName);
    if (!validName) {   // a name in some DOS code page: its bytes, so that nothing is lost
        // path is still written, with replacements in it; this field appears only beside such a
        // path. Two digits for each byte: 8F 9B gives "8f9b".
        line += ",\"path_hex\":\"";
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(h.fileName()); *p; ++p) {
            snprintf(number, sizeof number, "%02x", *p);
            line += number;
        }
        line += '"';
    }
    // This piece ends with a comma, and so does the part_crc32 array, so the array can be left out
    // and the attributes still follow correctly.
    snprintf(number, sizeof number,
             ",\"original\":%llu,\"packed\":%llu,\"method\":%u,\"file_type\":%u,\"type\":\"%s\","
             "\"crc32\":\"%08x\",\"time\":\"%s\",\"host\":%u,\"mode\":%u,",
             (unsigned long long)entry.original, (unsigned long long)entry.packed, h.method(), h.fileType(),
             typeName(h.fileType()), unsigned(h.fileCrc()), when, h.hostOs(), h.accessMode());
    line += number;
    if (entry.parts > 1) {   // each part is checked by its own CRC-32; crc32 is the first one's
        line += "\"part_crc32\":[";
        for (size_t i = 0; i < entry.partCrcs.size(); ++i) {
            snprintf(number, sizeof number, "%s\"%08x\"", i ? "," : "", unsigned(entry.partCrcs[i]));
            line += number;
        }
        line += "],";
    }
    snprintf(number, sizeof number, "\"attributes\":\"%s\",\"flags\":%u,\"garbled\":%s,\"volumes\":%u,",
             attributes, h.flags(), h.flags() & FLAG_GARBLED ? "true" : "false", entry.parts);
    line += number;
    // From here on the commas change sides: the comment ends without one, and each optional piece
    // after it starts with its own. A new field must keep to that, or the line is no longer JSON.
    line += "\"comment\":" + jsonString(h.comment());
    if (entry.archiveChapter != 0) {
        snprintf(number, sizeof number, ",\"first_chapter\":%u,\"last_chapter\":%u", firstChapter(h), lastChapter(h));
        line += number;
    }
    if (verbose) {
        snprintf(number, sizeof number,
                 ",\"sequence\":%u,\"version\":%u,\"min_version\":%u,\"password_modifier\":%u,\"host_data\":%u",
                 entry.sequence, h.archiverVersion(), h.minVersion(), h.passwordModifier(), h.hostData());
        line += number;
    }
    return line + "}\n";
}

// The counterpart of jsonLine for the main header, told apart by "kind". Both stamps are read by
// that header's host. last_chapter is written in every case here, while jsonLine gives chapters
// only when archiveChapter is not 0.
std::string jsonArchiveLine(const HeaderRecord& mainHeader, const char* archiveName, bool verbose) {
    const HeaderRecord& h = mainHeader;
    char created[24], modified[24], number[200];
    formatStamp(h.hostOs(), h.createdTime(), created, true);
    formatStamp(h.hostOs(), h.modifiedTime(), modified, true);
    // archive: the file as named on the command line; name: as its main header stores it.
    std::string line = "{\"kind\":\"archive\",\"archive\":" + jsonString(archiveName) +
                       ",\"name\":" + jsonString(h.fileName());
    snprintf(number, sizeof number,
             ",\"created\":\"%s\",\"modified\":\"%s\",\"host\":%u,\"version\":%u,\"min_version\":%u,"
             "\"flags\":%u,\"volume_follows\":%s,\"last_chapter\":%u,",
             created, modified, h.hostOs(), h.archiverVersion(), h.minVersion(), h.flags(),
             h.flags() & FLAG_CONTINUES ? "true" : "false", lastChapter(h));
    line += number;
    line += "\"comment\":" + jsonString(h.comment());
    // As in jsonLine, the optional piece brings its comma in front, because the comment before it
    // ends without one.
    if (verbose) {
        snprintf(number, sizeof number, ",\"security_version\":%u,\"archive_size\":%u,\"first_header_size\":%u",
                 h.securityVersion(), unsigned(h.archiveSize()), h.firstHeaderSize());
        line += number;
    }
    return line + "}\n";
}
