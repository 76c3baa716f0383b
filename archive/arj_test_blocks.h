// archive/arj_test_blocks.h - ARJ header blocks built and parsed independently of the code under
// test (its own bitwise CRC-32, its own field offsets), for the archive unit tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace arj_test {

inline uint32_t bitwiseCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void put16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
inline unsigned get16(const std::string& s, size_t at) {
    if (at + 2 > s.size()) throw std::out_of_range("get16");
    return uint8_t(s[at]) | unsigned(uint8_t(s[at + 1])) << 8;
}
inline uint32_t get32(const std::string& s, size_t at) {
    return get16(s, at) | uint32_t(get16(s, at + 2)) << 16;
}

// The fields of one header block, as a test writes or reads them.
struct Block {
    unsigned firstHeaderSize = 30;
    unsigned archiverVersion = 11;
    unsigned minVersion = 1;
    unsigned hostOs = 0;
    unsigned flags = 0x10;
    unsigned method = 0;           // securityVersion in a main header
    unsigned fileType = 0;
    unsigned passwordModifier = 0;
    uint32_t fileTime = 0;         // createdTime
    uint32_t packedSize = 0;       // modifiedTime
    uint32_t unpackedSize = 0;     // archiveSize
    uint32_t fileCrc = 0;          // envelopePos
    unsigned filespecPos = 0;
    unsigned accessMode = 0x20;    // envelopeLength
    unsigned hostData = 0;         // encryptionVersion, lastChapter
    std::string extraData;         // firstHeaderSize - 30 bytes
    std::string fileName;
    std::string comment;
    std::vector<std::string> extHeaders;

    // Read back: where the block ended and whether its CRCs held.
    unsigned basicSize = 0;
    bool crcOk = false;
    size_t end = 0;                // offset behind the extended headers
};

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
    s += b.fileName;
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
    put32(s, bitwiseCrc(basic));
    for (const std::string& e : b.extHeaders) {
        put16(s, unsigned(e.size()));
        s += e;
        put32(s, bitwiseCrc(e));
    }
    put16(s, 0);
    return s;
}

inline std::string endMarker() { return std::string("\x60\xEA\x00\x00", 4); }

// Parses the block at `at`; throws when it runs past the bytes.
inline Block parseBlock(const std::string& s, size_t at) {
    Block b;
    if (get16(s, at) != 0xEA60) throw std::runtime_error("no header id");
    b.basicSize = get16(s, at + 2);
    const size_t basic = at + 4;
    if (basic + b.basicSize + 4 > s.size()) throw std::out_of_range("basic header");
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
    const std::string strings = s.substr(basic + b.firstHeaderSize, b.basicSize - b.firstHeaderSize);
    const size_t nameEnd = strings.find('\0');
    b.fileName = strings.substr(0, nameEnd);
    const size_t commentEnd = strings.find('\0', nameEnd + 1);
    b.comment = strings.substr(nameEnd + 1, commentEnd - nameEnd - 1);
    b.crcOk = bitwiseCrc(s.substr(basic, b.basicSize)) == get32(s, basic + b.basicSize) &&
              commentEnd == strings.size() - 1;
    size_t p = basic + b.basicSize + 4;
    for (unsigned n = get16(s, p); n != 0; n = get16(s, p)) {
        const std::string e = s.substr(p + 2, n);
        if (bitwiseCrc(e) != get32(s, p + 2 + n)) b.crcOk = false;
        b.extHeaders.push_back(e);
        p += 2 + n + 4;
    }
    b.end = p + 2;
    return b;
}

}  // namespace arj_test

// A fatal stop in a child process: its code, and its message matched on the joined output
// (messages go to standard output; the death test reads the error stream).
#include <unistd.h>
#define EXPECT_FATAL_STOP(statement, code, regex)                                         \
    EXPECT_EXIT(                                                                          \
        {                                                                                 \
            dup2(2, 1);                                                                   \
            statement;                                                                    \
        },                                                                                \
        testing::ExitedWithCode(code), regex)
