// tests/support/arj_format.h - the ARJ block layout for the tests, kept apart from the code
// under test (its own bitwise CRC-32, its own field offsets): header blocks written field by
// field, parsed back, crafted archives of whole entries and the layout of an archive file.
// Header-only, so that any test binary can use it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace arj_format {

inline uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void put16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
inline unsigned get16(const std::string& s, size_t at) {
    if (at + 2 > s.size()) throw std::out_of_range("get16 at " + std::to_string(at));
    return uint8_t(s[at]) | unsigned(uint8_t(s[at + 1])) << 8;
}
inline uint32_t get32(const std::string& s, size_t at) {
    return get16(s, at) | uint32_t(get16(s, at + 2)) << 16;
}

// --- one header block ----------------------------------------------------------------------

// The fields of one header block, as a test writes or reads them. The defaults are those of a
// plain stored entry; comments name the meaning of a field in a main header.
struct Block {
    unsigned firstHeaderSize = 30;
    unsigned archiverVersion = 11;
    unsigned minVersion = 1;
    unsigned hostOs = 0;
    unsigned flags = 0x10;
    unsigned method = 0;           // securityVersion
    unsigned fileType = 0;         // 2 in a main header
    unsigned passwordModifier = 0;
    uint32_t fileTime = 0;         // createdTime
    uint32_t packedSize = 0;       // modifiedTime
    uint32_t unpackedSize = 0;     // archiveSize
    uint32_t fileCrc = 0;          // envelopePos
    unsigned filespecPos = 0;
    unsigned accessMode = 0x20;    // envelopeLength
    unsigned hostData = 0;         // encryptionVersion, lastChapter
    std::string extraData;         // firstHeaderSize - 30 bytes
    std::string name;
    std::string comment;
    std::vector<std::string> extHeaders;
    bool damageHeaderCrc = false;  // written: the basic header's CRC with its lowest bit flipped

    // Read back (parseBlock; data, raw and dataEnd by readLayout).
    size_t start = 0;              // offset of the header id
    unsigned basicSize = 0;
    bool crcOk = false;            // every CRC held and the comment ended the basic header
    size_t headerEnd = 0;          // behind the extended headers: where the entry data start
    size_t dataEnd = 0;            // behind the entry data (headerEnd for a main header)
    std::string data;              // the entry data (empty for the main header)
    std::string raw;               // the whole block: header, extended headers, data
};

// The basic header: the first header of firstHeaderSize bytes, the name and the comment.
inline std::string basicHeaderOf(const Block& b) {
    std::string s;
    s += char(b.firstHeaderSize);
    s += char(b.archiverVersion);
    s += char(b.minVersion);
    s += char(b.hostOs);
    s += char(b.flags);
    s += char(b.method);
    s += char(b.fileType);
    s += char(b.passwordModifier);
    put32(s, b.fileTime);
    put32(s, b.packedSize);
    put32(s, b.unpackedSize);
    put32(s, b.fileCrc);
    put16(s, b.filespecPos);
    put16(s, b.accessMode);
    put16(s, b.hostData);
    s += b.extraData;
    s.resize(b.firstHeaderSize, '\0');
    s += b.name;
    s += '\0';
    s += b.comment;
    s += '\0';
    return s;
}

// id, size, basic header, CRC, extended headers and their ending 0.
inline std::string blockOf(const Block& b) {
    const std::string basic = basicHeaderOf(b);
    std::string s;
    put16(s, 0xEA60);
    put16(s, unsigned(basic.size()));
    s += basic;
    put32(s, crc32(basic) ^ (b.damageHeaderCrc ? 1u : 0u));
    for (const std::string& e : b.extHeaders) {
        put16(s, unsigned(e.size()));
        s += e;
        put32(s, crc32(e));
    }
    put16(s, 0);
    return s;
}

inline std::string endMarker() { return std::string("\x60\xEA\x00\x00", 4); }

inline bool isEndMarker(const std::string& s, size_t at) {
    return at + 4 <= s.size() && get16(s, at) == 0xEA60 && get16(s, at + 2) == 0;
}

// Parses the header block at `at` (not an end marker). Throws, naming the offset, where the
// bytes are no block or the block runs past them.
inline Block parseBlock(const std::string& s, size_t at) {
    const std::string where = " at " + std::to_string(at);
    if (at + 4 > s.size() || get16(s, at) != 0xEA60) throw std::runtime_error("no header id" + where);
    Block b;
    b.start = at;
    b.basicSize = get16(s, at + 2);
    if (b.basicSize == 0) throw std::runtime_error("end marker" + where);
    const size_t basic = at + 4;
    if (basic + b.basicSize + 4 > s.size()) throw std::runtime_error("header runs past the end" + where);
    auto byte = [&](size_t ofs) { return unsigned(uint8_t(s[basic + ofs])); };
    b.firstHeaderSize = byte(0);
    b.archiverVersion = byte(1);
    b.minVersion = byte(2);
    b.hostOs = byte(3);
    b.flags = byte(4);
    b.method = byte(5);
    b.fileType = byte(6);
    b.passwordModifier = byte(7);
    b.fileTime = get32(s, basic + 8);
    b.packedSize = get32(s, basic + 12);
    b.unpackedSize = get32(s, basic + 16);
    b.fileCrc = get32(s, basic + 20);
    b.filespecPos = get16(s, basic + 24);
    b.accessMode = get16(s, basic + 26);
    b.hostData = get16(s, basic + 28);
    b.extraData = s.substr(basic + 30, b.firstHeaderSize > 30 ? b.firstHeaderSize - 30 : 0);
    const std::string basicBytes = s.substr(basic, b.basicSize);
    const size_t nameEnd = basicBytes.find('\0', b.firstHeaderSize);
    const size_t commentEnd = nameEnd == std::string::npos ? nameEnd : basicBytes.find('\0', nameEnd + 1);
    if (commentEnd == std::string::npos)
        throw std::runtime_error("strings run past the basic header" + where);
    b.name = basicBytes.substr(b.firstHeaderSize, nameEnd - b.firstHeaderSize);
    b.comment = basicBytes.substr(nameEnd + 1, commentEnd - nameEnd - 1);
    b.crcOk = crc32(basicBytes) == get32(s, basic + b.basicSize) && commentEnd == b.basicSize - 1;
    size_t p = basic + b.basicSize + 4;
    for (;;) {
        if (p + 2 > s.size()) throw std::runtime_error("extended headers run past the end" + where);
        const unsigned n = get16(s, p);
        if (n == 0) break;
        if (p + 2 + n + 4 > s.size()) throw std::runtime_error("extended headers run past the end" + where);
        const std::string e = s.substr(p + 2, n);
        if (crc32(e) != get32(s, p + 2 + n)) b.crcOk = false;
        b.extHeaders.push_back(e);
        p += 2 + n + 4;
    }
    b.headerEnd = b.dataEnd = p + 2;
    return b;
}

// --- crafted archives of whole entries -----------------------------------------------------

// An entry of a crafted archive: every field settable, entry data taken as given (stored, or
// packed bytes made elsewhere).
struct Entry {
    std::string name;
    std::string data;                 // the file's bytes
    std::string packed;               // entry data as stored in the archive; empty: data itself
    int method = 0;
    int fileType = 0;                 // 0 binary, 3 directory, 4 label, 9 sound...
    int flags = 0x10;
    int host = 0;                     // 0 DOS attributes and time, 2 Unix mode and time
    int minVersion = 1;
    int passwordModifier = 0;
    uint32_t fileTime = 0x5A8B6000;   // 2025-04-11 12:00:00 as a DOS date-time
    unsigned accessMode = 0x20;
    int64_t originalSize = -1;        // -1: data.size()
    int64_t crc = -1;                 // -1: CRC-32 of data
    std::string comment;
    std::string extraData;            // first-header bytes behind the 30 every reader knows
    std::vector<std::string> extendedHeaders;
    bool damageHeaderCrc = false;
};

inline const std::string& storedData(const Entry& e) { return e.packed.empty() ? e.data : e.packed; }

// The header block of an entry, its sizes and CRC taken from the data unless set.
inline Block headerOf(const Entry& e) {
    Block b;
    b.firstHeaderSize = unsigned(30 + e.extraData.size());
    b.minVersion = unsigned(e.minVersion);
    b.hostOs = unsigned(e.host);
    b.flags = unsigned(e.flags);
    b.method = unsigned(e.method);
    b.fileType = unsigned(e.fileType);
    b.passwordModifier = unsigned(e.passwordModifier);
    b.fileTime = e.fileTime;
    b.packedSize = uint32_t(storedData(e).size());
    b.unpackedSize = uint32_t(e.originalSize >= 0 ? e.originalSize : int64_t(e.data.size()));
    b.fileCrc = uint32_t(e.crc >= 0 ? e.crc : crc32(e.data));
    b.accessMode = e.accessMode;
    b.extraData = e.extraData;
    b.name = e.name;
    b.comment = e.comment;
    b.extHeaders = e.extendedHeaders;
    b.damageHeaderCrc = e.damageHeaderCrc;
    return b;
}

// A whole archive: main header (named "test.arj", with comment), the entries, the end marker.
inline std::string archive(const std::vector<Entry>& entries, const std::string& comment = "") {
    Block main;
    main.fileType = 2;
    main.fileTime = main.packedSize = Entry().fileTime;   // created and modified
    main.accessMode = 0;
    main.name = "test.arj";
    main.comment = comment;
    std::string bytes = blockOf(main);
    for (const Entry& e : entries) bytes += blockOf(headerOf(e)) + storedData(e);
    return bytes + endMarker();
}

// A stored file entry.
inline Entry file(const std::string& name, const std::string& data) {
    Entry e;
    e.name = name;
    e.data = data;
    return e;
}

// --- the layout of an archive file ---------------------------------------------------------

struct Layout {
    size_t firstHeader = 0;      // bytes in front of the main header
    Block main;
    std::vector<Block> entries;
    bool endMarker = false;      // the archive ends with 60 EA 00 00 right behind the entries
    std::string error;           // what made the reading stop, empty when it did not
};

// Reads an archive that starts with its main header at `firstHeader`: the main header, the
// entries with their data up to the end marker.
inline Layout readLayout(const std::string& bytes, size_t firstHeader = 0) {
    Layout layout;
    layout.firstHeader = firstHeader;
    try {
        size_t at = firstHeader;
        if (isEndMarker(bytes, at)) {
            layout.error = "end marker in place of the main header";
            return layout;
        }
        layout.main = parseBlock(bytes, at);
        layout.main.raw = bytes.substr(at, layout.main.headerEnd - at);
        for (at = layout.main.headerEnd; !isEndMarker(bytes, at);) {
            Block entry = parseBlock(bytes, at);
            if (entry.headerEnd + entry.packedSize > bytes.size())
                throw std::runtime_error("entry data run past the end at " + std::to_string(at));
            entry.data = bytes.substr(entry.headerEnd, entry.packedSize);
            entry.dataEnd = entry.headerEnd + entry.packedSize;
            entry.raw = bytes.substr(at, entry.dataEnd - at);
            at = entry.dataEnd;
            layout.entries.push_back(entry);
        }
        at += 4;
        layout.endMarker = at == bytes.size();
        if (!layout.endMarker) layout.error = "bytes behind the end marker";
    } catch (const std::exception& e) {
        layout.error = e.what();
    }
    return layout;
}

inline const Block* findEntry(const Layout& layout, const std::string& name) {
    for (const Block& e : layout.entries)
        if (e.name == name) return &e;
    return nullptr;
}

inline std::vector<std::string> entryNames(const Layout& layout) {
    std::vector<std::string> names;
    for (const Block& e : layout.entries) names.push_back(e.name);
    return names;
}

}  // namespace arj_format
