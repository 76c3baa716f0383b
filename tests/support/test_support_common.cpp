// tests/support/test_support_common.cpp - the test helpers that are the same on every platform:
// reading a whole file and made-up content.
#include "tests/support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Binary mode keeps line endings untranslated on Windows. An empty file makes the stream insertion
// set failbit on content, yet str() still returns an empty string, so only a failed open throws.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// --- 1.44 MB FAT12 floppy disk images ---------------------------------------------------------
// 512-byte sectors, one per cluster; a boot sector, two FATs of 9 sectors, a root directory of
// 224 entries (14 sectors), then the data from sector 33 (cluster 2).

namespace {

// The starts depend on one another: 1 + 2 * 9 = 19 for the root directory, and 19 + 224 * 32 / 512
// = 33 for the data. Change one and the others must follow.
constexpr size_t SECTOR = 512, SECTORS = 2880, FAT_START = 1, FAT_SECTORS = 9, ROOT_START = 19,
                 ROOT_ENTRIES = 224, DATA_START = 33;

void put16(std::string& b, size_t at, unsigned v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8 & 0xFF);
}

// Going through uint8_t stops bytes from 0x80 up being sign-extended where char is signed, which
// would spoil the high bits.
unsigned get16(const std::string& b, size_t at) {
    return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8;
}

// Two 12-bit entries share three bytes, so each write keeps the neighbour's half of the middle
// byte. Entry 2 = 0x003 and entry 3 = 0x004 give the bytes 03 40 00 from offset 3.
void setFat12(std::string& b, size_t fat, unsigned n, unsigned v) {
    const size_t at = fat + n * 3 / 2;
    if (n % 2 == 0) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char((uint8_t(b[at + 1]) & 0xF0) | (v >> 8 & 0x0F));
    } else {
        b[at] = char((uint8_t(b[at]) & 0x0F) | (v << 4 & 0xF0));
        b[at + 1] = char(v >> 4 & 0xFF);
    }
}

unsigned getFat12(const std::string& b, size_t fat, unsigned n) {
    const unsigned v = get16(b, fat + n * 3 / 2);
    return n % 2 == 0 ? v & 0xFFF : v >> 4;
}

}  // namespace

// Returns the image's bytes, whereas filesOfFloppyImage takes the path of an image file.
std::string makeFloppyImage(const std::map<std::string, std::string>& files) {
    // The zero fill matters: a zero first byte ends the root directory, and a zero FAT entry marks
    // a free cluster.
    std::string b(SECTORS * SECTOR, '\0');
    const char boot[] = "\xEB\x3C\x90MSDOS5.0";
    std::copy(boot, boot + 11, b.begin());
    put16(b, 11, SECTOR);
    b[13] = 1;                       // sectors per cluster
    put16(b, 14, 1);                 // reserved sectors
    b[16] = 2;                       // FATs
    put16(b, 17, ROOT_ENTRIES);
    put16(b, 19, SECTORS);
    b[21] = char(0xF0);              // media: 1.44 MB
    put16(b, 22, FAT_SECTORS);
    put16(b, 24, 18);                // sectors per track
    put16(b, 26, 2);                 // heads
    b[38] = 0x29;
    const char bootLabel[] = "NO NAME    FAT12   ";
    std::copy(bootLabel, bootLabel + 19, b.begin() + 43);
    b[510] = 0x55;
    b[511] = char(0xAA);
    std::string fat(FAT_SECTORS * SECTOR, '\0');
    // Entries 0 and 1 are reserved, the first repeating the media byte 0xF0, so files start at
    // cluster 2.
    setFat12(fat, 0, 0, 0xFF0);
    setFat12(fat, 0, 1, 0xFFF);
    unsigned next = 2;
    size_t entry = ROOT_START * SECTOR;
    for (const auto& [name, bytes] : files) {
        // Name and extension are padded with spaces and the dot is not stored: "notes.txt" becomes
        // "NOTES   TXT".
        std::string shortName(11, ' ');
        const size_t dot = name.find('.');
        for (size_t i = 0; i < std::min<size_t>(8, std::min(dot, name.size())); ++i)
            shortName[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
        if (dot != std::string::npos)
            for (size_t i = 0; i < 3 && dot + 1 + i < name.size(); ++i)
                shortName[8 + i] = char(std::toupper(static_cast<unsigned char>(name[dot + 1 + i])));
        std::copy(shortName.begin(), shortName.end(), b.begin() + long(entry));
        b[entry + 11] = 0x20;
        put16(b, entry + 22, 12u << 11);                       // 12:00:00
        put16(b, entry + 24, (2020u - 1980) << 9 | 1u << 5 | 1u);   // 2020-01-01
        // Rounds up: 513 bytes take 2 clusters. An empty file takes none, and its start cluster
        // stays 0.
        const unsigned clusters = unsigned((bytes.size() + SECTOR - 1) / SECTOR);
        if (clusters != 0) {
            // Valid clusters are 2 to 2848, so next + clusters, one past the last, may reach 2849.
            if (next + clusters > 2 + (SECTORS - DATA_START)) throw std::runtime_error("the files do not fit the image");
            put16(b, entry + 26, next);
            // Files lie in consecutive clusters. Three clusters from 2 are chained 2 to 3, 3 to 4,
            // and 4 to the end mark 0xFFF.
            for (unsigned i = 0; i < clusters; ++i) setFat12(fat, 0, next + i, i + 1 == clusters ? 0xFFF : next + i + 1);
            std::copy(bytes.begin(), bytes.end(), b.begin() + long((DATA_START + next - 2) * SECTOR));
            next += clusters;
        }
        put16(b, entry + 28, unsigned(bytes.size() & 0xFFFF));
        put16(b, entry + 30, unsigned(bytes.size() >> 16));
        entry += 32;
    }
    // Copied only now, when every chain is complete, so that both FATs agree.
    for (size_t copy = 0; copy < 2; ++copy)
        std::copy(fat.begin(), fat.end(), b.begin() + long((FAT_START + copy * FAT_SECTORS) * SECTOR));
    return b;
}

std::map<std::string, std::string> filesOfFloppyImage(const std::string& image) {
    const std::string b = readFile(image);
    std::map<std::string, std::string> files;
    // The layout is read from the boot sector, not from the constants above, since another program
    // may have rewritten the image.
    const size_t fat = get16(b, 14) * SECTOR;
    const size_t root = (get16(b, 14) + size_t(uint8_t(b[16])) * get16(b, 22)) * SECTOR;
    const size_t data = root + get16(b, 17) * 32;
    for (size_t entry = root; entry < data; entry += 32) {
        const uint8_t first = uint8_t(b[entry]);
        if (first == 0) break;
        if (first == 0xE5 || (uint8_t(b[entry + 11]) & 0x18) != 0) continue;   // deleted, label, directory
        std::string name = b.substr(entry, 8);
        // For a field of spaces only, npos + 1 wraps to 0 and the whole string is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        std::string extension = b.substr(entry + 8, 3);
        extension.erase(extension.find_last_not_of(' ') + 1);
        if (!extension.empty()) name += "." + extension;
        const size_t size = get16(b, entry + 28) | size_t(get16(b, entry + 30)) << 16;
        std::string bytes;
        // Stops once size bytes are gathered or the chain leaves the range of data clusters.
        for (unsigned cluster = get16(b, entry + 26); bytes.size() < size && cluster >= 2 && cluster < 0xFF8;
             cluster = getFat12(b, fat, cluster))
            bytes += b.substr(data + (cluster - 2) * SECTOR, SECTOR);
        // Cuts the unused tail of the last cluster: a 513-byte file was read as 1024 bytes. A
        // chain that ended early is filled up with zeros.
        bytes.resize(size);
        files[name] = bytes;
    }
    return files;
}

// The standard fixes the output of mt19937, and no distribution is used, so a seed gives the same
// bytes on every platform.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(rng() & 0xFF);
    return bytes;
}

std::string sampleText(size_t size, unsigned seed) {
    static const char* const words[] = {
        "the", "archive", "header", "window", "match", "literal", "distance", "block", "of",
        "and", "compress", "file", "entry", "table", "code", "length", "a", "to", "in", "is"};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += words[rng() % (sizeof words / sizeof *words)];
        text += (rng() % 11 == 0) ? "\n" : " ";
    }
    // The loop can overshoot by part of a word or its separator, so the text may end mid-word.
    text.resize(size);
    return text;
}

}  // namespace testing_support
