// tests/support/arj_builder.h - a small writer of ARJ archives for crafted test cases: header
// blocks with their CRCs, every field settable, entry data taken as given (stored, or packed bytes
// made elsewhere). Header-only so that any test binary can use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arj_builder {

inline uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void put16(std::string& s, unsigned v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
inline void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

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

// One header block: id, size, basic header, CRC, extended headers and their end.
inline std::string headerBlock(const Entry& e, bool mainHeader) {
    std::string basic;
    basic += char(30 + e.extraData.size());
    basic += char(11);                                  // archiver version
    basic += char(e.minVersion);
    basic += char(e.host);
    basic += char(e.flags);
    basic += char(mainHeader ? 0 : e.method);
    basic += char(mainHeader ? 2 : e.fileType);
    basic += char(e.passwordModifier);
    put32(basic, e.fileTime);
    const std::string& packed = e.packed.empty() ? e.data : e.packed;
    put32(basic, mainHeader ? e.fileTime : uint32_t(packed.size()));
    put32(basic, mainHeader ? 0 : uint32_t(e.originalSize >= 0 ? e.originalSize : int64_t(e.data.size())));
    put32(basic, mainHeader ? 0 : uint32_t(e.crc >= 0 ? e.crc : crc32(e.data)));
    put16(basic, 0);                                    // filespecPos
    put16(basic, mainHeader ? 0 : e.accessMode);
    put16(basic, 0);                                    // host data
    basic += e.extraData;
    basic += e.name + '\0' + e.comment + '\0';
    std::string block;
    put16(block, 0xEA60);
    put16(block, unsigned(basic.size()));
    block += basic;
    put32(block, crc32(basic) ^ (e.damageHeaderCrc ? 1u : 0u));
    for (const std::string& ext : e.extendedHeaders) {
        put16(block, unsigned(ext.size()));
        block += ext;
        put32(block, crc32(ext));
    }
    put16(block, 0);
    return block;
}

inline std::string entryBytes(const Entry& e) {
    return headerBlock(e, false) + (e.packed.empty() ? e.data : e.packed);
}

inline std::string endMarker() { return std::string("\x60\xEA\x00\x00", 4); }

// A whole archive: main header (named "test.arj", with comment), the entries, the end marker.
inline std::string archive(const std::vector<Entry>& entries, const std::string& comment = "") {
    Entry main;
    main.name = "test.arj";
    main.comment = comment;
    std::string bytes = headerBlock(main, true);
    for (const Entry& e : entries) bytes += entryBytes(e);
    return bytes + endMarker();
}

// A stored file entry.
inline Entry file(const std::string& name, const std::string& data) {
    Entry e;
    e.name = name;
    e.data = data;
    return e;
}

}  // namespace arj_builder
