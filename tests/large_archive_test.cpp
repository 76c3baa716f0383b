// tests/large_archive_test.cpp - archives past 4 GiB: written, updated, deleted from, tested,
// extracted and searched across the 4 GiB line, every entry checked. Each entry's sizes are
// 32-bit in the format, the archive's positions are not.
//
// The files are sparse: their data are holes with a few marked spots, so that an archive of
// 4.4 GB takes its room on the disk only where a program writes it. Archives the programs only
// read or copy are laid out here, with holes for their entries' data; the one plov writes with
// -m0 takes its full size. Entries are checked by their headers, their CRCs (computed here over
// the holes without reading them), and the marked spots read back at their places. Skipped
// where the file system cannot hold a sparse file past 4 GiB or lacks the room for the writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::arjjPath;
using testing_support::TempDir;
using testing_support::writeFile;
namespace ab = arj_format;

constexpr uint64_t FOUR_GIB = uint64_t(1) << 32;
constexpr uint64_t BIG = 2200000000;   // two of them pass 4 GiB

// --- sparse files and their CRC -------------------------------------------------------------

// The CRC register moved over n zero bytes: the one-byte step is linear, so n steps are its
// n-th power, taken by squaring (32 x 32 bit matrices, one column per word).
uint32_t applyMatrix(const uint32_t (&m)[32], uint32_t v) {
    uint32_t out = 0;
    for (int i = 0; v != 0; ++i, v >>= 1)
        if (v & 1) out ^= m[i];
    return out;
}

uint32_t crcOverZeros(uint32_t reg, uint64_t n) {
    uint32_t step[32];
    for (int i = 0; i < 32; ++i) {
        uint32_t r = uint32_t(1) << i;
        for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
        step[i] = r;
    }
    while (n != 0) {
        if (n & 1) reg = applyMatrix(step, reg);
        uint32_t squared[32];
        for (int i = 0; i < 32; ++i) squared[i] = applyMatrix(step, step[i]);
        for (int i = 0; i < 32; ++i) step[i] = squared[i];
        n >>= 1;
    }
    return reg;
}

uint32_t crcOverBytes(uint32_t reg, const std::string& bytes) {
    for (unsigned char c : bytes) {
        reg ^= c;
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
    }
    return reg;
}

struct Mark {
    uint64_t at;
    std::string bytes;
};

// A file of `size` zero bytes but for its marks (in order, apart, inside the file).
struct SparseFile {
    uint64_t size = 0;
    std::vector<Mark> marks;

    SparseFile(uint64_t fileSize, std::vector<Mark> fileMarks) : size(fileSize), marks(std::move(fileMarks)) {
        uint64_t free = 0;
        for (const Mark& m : marks) {
            if (m.at < free || m.at + m.bytes.size() > size) throw std::logic_error("marks out of place");
            free = m.at + m.bytes.size();
        }
    }

    uint32_t crc() const {
        uint32_t reg = 0xFFFFFFFF;
        uint64_t done = 0;
        for (const Mark& m : marks) {
            reg = crcOverBytes(crcOverZeros(reg, m.at - done), m.bytes);
            done = m.at + m.bytes.size();
        }
        return ~crcOverZeros(reg, size - done);
    }
};

// Marks at the start, in the middle and at the very end, each naming its place.
SparseFile markedFile(const std::string& tag, uint64_t size) {
    const std::string last = tag + " last";
    return SparseFile{size, {{0, tag + " first"}, {size / 2 + 3, tag + " middle"}, {size - last.size(), last}}};
}

void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + strerror(errno));
}

class Fd {
public:
    Fd(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC, 0644)) {
        check(fd_ >= 0, "open " + path);
    }
    ~Fd() { close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

    void writeAt(uint64_t at, const std::string& bytes) const {
        check(pwrite(fd_, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size()), "pwrite");
    }
    // Up to count bytes at `at` (fewer at the end of the file).
    std::string readAt(uint64_t at, size_t count) const {
        std::string s(count, '\0');
        const ssize_t got = pread(fd_, s.data(), count, off_t(at));
        check(got >= 0, "pread");
        s.resize(size_t(got));
        return s;
    }
    uint64_t size() const {
        struct stat st;
        check(fstat(fd_, &st) == 0, "fstat");
        return uint64_t(st.st_size);
    }

private:
    int fd_;
};

void writeSparseFile(const std::string& path, const SparseFile& f) {
    Fd out(path, O_WRONLY | O_CREAT | O_TRUNC);
    check(ftruncate(out.get(), off_t(f.size)) == 0, "ftruncate " + path);
    for (const Mark& m : f.marks) out.writeAt(m.at, m.bytes);
}

char byteAt(const SparseFile& f, uint64_t at) {
    for (const Mark& m : f.marks)
        if (at >= m.at && at - m.at < m.bytes.size()) return m.bytes[size_t(at - m.at)];
    return '\0';
}

// The file f found from `at` on in file: its marks, and a few spots between them.
void expectFileAt(const Fd& file, uint64_t at, const SparseFile& f, const std::string& what) {
    for (const Mark& m : f.marks) EXPECT_EQ(file.readAt(at + m.at, m.bytes.size()), m.bytes) << what;
    for (uint64_t spot : {f.size / 4, f.size / 2 - 1, f.size - 12, f.size - 1})
        EXPECT_EQ(file.readAt(at + spot, 1), std::string(1, byteAt(f, spot))) << what << " at " << spot;
}

void expectFile(const std::string& path, const SparseFile& f) {
    Fd file(path, O_RDONLY);
    EXPECT_EQ(file.size(), f.size) << path;
    expectFileAt(file, 0, f, path);
}

// Whether dir can hold the files of a test: a sparse file past 4 GiB that takes next to no
// room, and `room` bytes free besides.
bool holdsLargeSparseFiles(const std::string& dir, uint64_t room, std::string& why) {
    const std::string probe = dir + "/probe";
    {
        const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            why = "cannot create a file";
            return false;
        }
        const off_t at = off_t(5 * (uint64_t(1) << 30));
        struct stat st;
        const bool held = ftruncate(fd, at) == 0 && pwrite(fd, "x", 1, at) == 1 && fstat(fd, &st) == 0 &&
                          uint64_t(st.st_size) == uint64_t(at) + 1 && uint64_t(st.st_blocks) * 512 < (64u << 20);
        close(fd);
        unlink(probe.c_str());
        if (!held) {
            why = "the file system holds no sparse file of 5 GiB";
            return false;
        }
    }
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize < room + (1u << 30)) {
        why = "less than " + std::to_string((room >> 30) + 1) + " GiB free";
        return false;
    }
    return true;
}

#define SKIP_UNLESS_ROOM(dir, room)                                                      \
    do {                                                                                 \
        std::string why;                                                                 \
        if (!holdsLargeSparseFiles((dir).path(), (room), why)) GTEST_SKIP() << "archives past 4 GiB: " << why; \
    } while (0)

// --- archives laid out with holes -------------------------------------------------------------

struct SparseEntry {
    std::string name;
    SparseFile file;
    bool damageHeaderCrc = false;
};

ab::Block headerOf(const SparseEntry& e) {
    ab::Block b;
    b.fileTime = ab::Entry().fileTime;
    b.packedSize = b.unpackedSize = uint32_t(e.file.size);
    b.fileCrc = e.file.crc();
    b.name = e.name;
    b.damageHeaderCrc = e.damageHeaderCrc;
    return b;
}

// Writes a stored archive of the entries to path, their data as holes and marks. Returns where
// each entry's header starts.
std::vector<uint64_t> writeSparseArchive(const std::string& path, const std::vector<SparseEntry>& entries) {
    Fd out(path, O_WRONLY | O_CREAT | O_TRUNC);
    ab::Block main;
    main.fileType = 2;
    main.fileTime = main.packedSize = ab::Entry().fileTime;
    main.accessMode = 0;
    main.name = "big.arj";
    std::string head = ab::blockOf(main);
    out.writeAt(0, head);
    uint64_t at = head.size();
    std::vector<uint64_t> starts;
    for (const SparseEntry& e : entries) {
        starts.push_back(at);
        const std::string block = ab::blockOf(headerOf(e));
        out.writeAt(at, block);
        at += block.size();
        for (const Mark& m : e.file.marks) out.writeAt(at + m.at, m.bytes);
        at += e.file.size;
    }
    out.writeAt(at, ab::endMarker());
    return starts;
}

// One entry of an archive on disk, read in place: its block and where its data lie.
struct PlacedEntry {
    ab::Block header;       // start and headerEnd are positions in the file
    std::string headerRaw;  // the bytes of header and extended headers
    uint64_t dataStart = 0;
};

struct PlacedLayout {
    std::vector<PlacedEntry> entries;
    bool endMarkerLast = false;   // 60 EA 00 00 behind the last entry, ending the file
    std::string error;
};

// Walks the archive at path from its main header at 0 by reading each header where it stands.
PlacedLayout readPlacedLayout(const std::string& path) {
    PlacedLayout layout;
    try {
        Fd in(path, O_RDONLY);
        const uint64_t size = in.size();
        const auto blockAt = [&](uint64_t at) {
            const std::string bytes = in.readAt(at, 4 + 2600 + 4 + 4096);
            ab::Block b = ab::parseBlock(bytes, 0);
            PlacedEntry e;
            e.headerRaw = bytes.substr(0, b.headerEnd);
            e.dataStart = at + b.headerEnd;
            e.header = b;
            return e;
        };
        uint64_t at = blockAt(0).dataStart;
        while (!ab::isEndMarker(in.readAt(at, 4), 0)) {
            PlacedEntry e = blockAt(at);
            at = e.dataStart + e.header.packedSize;
            if (at > size) throw std::runtime_error("data of " + e.header.name + " run past the end");
            layout.entries.push_back(e);
        }
        layout.endMarkerLast = at + 4 == size;
        if (!layout.endMarkerLast) layout.error = "end marker at " + std::to_string(at) + " of " + std::to_string(size);
    } catch (const std::exception& e) {
        layout.error = e.what();
    }
    return layout;
}

std::vector<std::string> namesOf(const PlacedLayout& layout) {
    std::vector<std::string> names;
    for (const PlacedEntry& e : layout.entries) names.push_back(e.header.name);
    return names;
}

// The stored entry is the file: sizes, CRC and the marked spots.
void expectEntry(const Fd& in, const PlacedEntry& entry, const SparseEntry& want) {
    const ab::Block& h = entry.header;
    SCOPED_TRACE(h.name);
    EXPECT_EQ(h.name, want.name);
    EXPECT_TRUE(h.crcOk);
    EXPECT_EQ(h.method, 0u);
    EXPECT_EQ(h.packedSize, want.file.size);
    EXPECT_EQ(h.unpackedSize, want.file.size);
    EXPECT_EQ(h.fileCrc, want.file.crc());
    expectFileAt(in, entry.dataStart, want.file, h.name);
}

// The archive holds the files given, in order, each as expectEntry says.
void expectEntries(const std::string& archive, const std::vector<SparseEntry>& want) {
    const PlacedLayout layout = readPlacedLayout(archive);
    ASSERT_TRUE(layout.endMarkerLast) << layout.error;
    std::vector<std::string> names;
    for (const SparseEntry& e : want) names.push_back(e.name);
    ASSERT_EQ(namesOf(layout), names);
    Fd in(archive, O_RDONLY);
    for (size_t i = 0; i < want.size(); ++i) expectEntry(in, layout.entries[i], want[i]);
}

RunResult arjj(const std::string& cwd, std::vector<std::string> args, double timeout = 120) {
    args.insert(args.begin(), arjjPath());
    RunOptions options;
    options.timeoutSeconds = timeout;
    return runIn(cwd, args, options);
}

// arjj t: exit 0, every entry named OK.
void expectTestsClean(const std::string& cwd, const std::string& archive, const std::vector<SparseEntry>& entries) {
    const RunResult r = arjj(cwd, {"t", archive});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    for (const SparseEntry& e : entries) {
        const size_t line = r.out.find("Testing    " + e.name + " ");
        ASSERT_NE(line, std::string::npos) << e.name << "\n" << r.out;
        EXPECT_NE(r.out.find("OK", line), std::string::npos) << r.out;
    }
}

// --- the tests ----------------------------------------------------------------------------------

// plov a -m0 of two files of 2.2 GB: the second entry's data cross 4 GiB, the end marker lies
// behind them, arjj tests every entry clean and arj lists them.
TEST(LargeArchive, CreatePutsEveryEntryAndTheEndMarkerPast4GiB) {
    TempDir dir;
    SKIP_UNLESS_ROOM(dir, 2 * BIG);
    const std::vector<SparseEntry> files = {{"one.bin", markedFile("one", BIG)}, {"two.bin", markedFile("two", BIG)}};
    for (const SparseEntry& f : files) writeSparseFile(dir / f.name, f.file);
    RunOptions slow;
    slow.timeoutSeconds = 240;
    const RunResult r = plov(dir.path(), {"a", "-m0", "-y", "big.arj", "one.bin", "two.bin"}, slow);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("2 file(s)"), std::string::npos) << r.out;
    EXPECT_GT(Fd(dir / "big.arj", O_RDONLY).size(), FOUR_GIB);
    expectEntries(dir / "big.arj", files);
    expectTestsClean(dir.path(), "big.arj", files);
    if (havePeer("arj")) {   // its walk over the headers (its test would read the 4.4 GB again, slowly)
        const RunResult peer = runIn(dir.path(), {"arj", "l", "big.arj"});
        EXPECT_EQ(peer.exitCode, 0) << describe(peer);
        EXPECT_NE(peer.out.find("2 files"), std::string::npos) << peer.out;
    }
}

// plov u adding two files to an archive of 4.4 GB: every old entry stays, byte for byte, and the
// new ones go in behind them, past 4 GiB, one compressed there. The new archive is written in a
// work directory (-w) and copied beside the old one whole.
TEST(LargeArchive, UpdateKeepsEveryEntryOfAnArchivePast4GiB) {
    TempDir dir;
    SKIP_UNLESS_ROOM(dir, 4 * BIG);
    const std::vector<SparseEntry> entries = {{"one.bin", markedFile("one", BIG)}, {"two.bin", markedFile("two", BIG)}};
    writeSparseArchive(dir / "big.arj", entries);
    const PlacedLayout before = readPlacedLayout(dir / "big.arj");
    ASSERT_EQ(before.entries.size(), 2u) << before.error;
    writeFile(dir / "small.txt", "a small file added behind 4 GiB");
    const std::string text = testing_support::sampleText(300000, 7);
    writeFile(dir / "text.txt", text);
    RunOptions slow;
    slow.timeoutSeconds = 240;
    testing_support::makeDirectories(dir / "work");
    const RunResult r = plov(dir.path(), {"u", "-y", "-w" + dir / "work", "big.arj", "small.txt", "text.txt"}, slow);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("2 file(s)"), std::string::npos) << r.out;

    const PlacedLayout after = readPlacedLayout(dir / "big.arj");
    ASSERT_TRUE(after.endMarkerLast) << after.error;
    ASSERT_EQ(namesOf(after), (std::vector<std::string>{"one.bin", "two.bin", "small.txt", "text.txt"}));
    Fd in(dir / "big.arj", O_RDONLY);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(after.entries[i].headerRaw == before.entries[i].headerRaw) << i;
        expectEntry(in, after.entries[i], entries[i]);
    }
    const ab::Block& compressed = after.entries[3].header;
    EXPECT_GT(after.entries[2].dataStart, FOUR_GIB);
    EXPECT_NE(compressed.method, 0u);
    EXPECT_LT(compressed.packedSize, text.size() / 2);
    EXPECT_EQ(compressed.unpackedSize, text.size());
    EXPECT_EQ(compressed.fileCrc, ab::crc32(text));
    EXPECT_TRUE(testing_support::listTree(dir / "work").empty());
    EXPECT_TRUE(tempArchivesIn(dir.path()).empty());
    const RunResult t = arjj(dir.path(), {"t", "big.arj"});
    EXPECT_EQ(t.exitCode, 0) << describe(t);
    for (const char* name : {"one.bin", "two.bin", "small.txt", "text.txt"})
        EXPECT_NE(t.out.find("Testing    " + std::string(name) + " "), std::string::npos) << t.out;
}

// arjj d of the entry that crosses 4 GiB: the ones before and behind it stay, byte for byte.
TEST(LargeArchive, DeleteKeepsTheEntriesOnBothSidesOf4GiB) {
    TempDir dir;
    SKIP_UNLESS_ROOM(dir, BIG);
    const std::vector<SparseEntry> entries = {{"one.bin", markedFile("one", BIG)},
                                              {"two.bin", markedFile("two", BIG)},
                                              {"three.txt", SparseFile{30, {{0, "the third entry"}}}},
                                              {"four.bin", markedFile("four", 5000000)}};
    const std::vector<uint64_t> starts = writeSparseArchive(dir / "big.arj", entries);
    ASSERT_GT(starts[2], FOUR_GIB);
    const PlacedLayout before = readPlacedLayout(dir / "big.arj");
    ASSERT_EQ(before.entries.size(), 4u) << before.error;
    const RunResult r = arjj(dir.path(), {"d", "big.arj", "two.bin"}, 240);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("1 entry deleted"), std::string::npos) << r.out;
    const std::vector<SparseEntry> kept = {entries[0], entries[2], entries[3]};
    expectEntries(dir / "big.arj", kept);
    const PlacedLayout after = readPlacedLayout(dir / "big.arj");
    ASSERT_EQ(after.entries.size(), 3u) << after.error;
    for (size_t i : {0u, 1u}) EXPECT_TRUE(after.entries[i + 1].headerRaw == before.entries[i + 2].headerRaw) << i;
    EXPECT_TRUE(after.entries[0].headerRaw == before.entries[0].headerRaw);
    expectTestsClean(dir.path(), "big.arj", kept);
}

// arjj l, t and x of an archive whose second entry crosses 4 GiB and whose third lies behind it.
TEST(LargeArchive, ListTestAndExtractReadEveryEntryAcross4GiB) {
    TempDir dir;
    SKIP_UNLESS_ROOM(dir, BIG);
    const std::vector<SparseEntry> entries = {{"one.bin", markedFile("one", BIG)},
                                              {"two.bin", markedFile("two", BIG)},
                                              {"three.txt", SparseFile{30, {{0, "the third entry"}}}}};
    writeSparseArchive(dir / "big.arj", entries);
    const RunResult list = arjj(dir.path(), {"l", "big.arj"});
    EXPECT_EQ(list.exitCode, 0) << describe(list);
    EXPECT_NE(list.out.find(" 4400000030 "), std::string::npos) << list.out;   // the total of the three
    EXPECT_NE(list.out.find("3 entries"), std::string::npos) << list.out;
    expectTestsClean(dir.path(), "big.arj", entries);
    const RunResult x = arjj(dir.path(), {"x", "-y", "big.arj", "out/", "two.bin", "three.txt"}, 240);
    ASSERT_EQ(x.exitCode, 0) << describe(x);
    expectFile(dir / "out/two.bin", entries[1].file);
    expectFile(dir / "out/three.txt", entries[2].file);
    EXPECT_FALSE(testing_support::fileExists(dir / "out/one.bin"));
}

// A damaged header behind 4 GiB: arjj reports it at its offset and searches on to the next
// entry. Only headers are read.
TEST(LargeArchive, DamagedHeaderPast4GiBIsReportedAndPassed) {
    TempDir dir;
    SKIP_UNLESS_ROOM(dir, 0);
    SparseEntry damaged{"damaged.txt", SparseFile{20, {{0, "a damaged header"}}}};
    damaged.damageHeaderCrc = true;
    const std::vector<SparseEntry> entries = {{"one.bin", markedFile("one", BIG)},
                                              {"two.bin", markedFile("two", BIG)},
                                              damaged,
                                              {"after.txt", SparseFile{25, {{0, "the entry behind it"}}}}};
    const std::vector<uint64_t> starts = writeSparseArchive(dir / "big.arj", entries);
    const RunResult list = arjj(dir.path(), {"l", "big.arj"});
    EXPECT_NE(list.exitCode, 0) << describe(list);
    EXPECT_NE(list.out.find("Header CRC error! (at offset " + std::to_string(starts[2]) + ")"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("after.txt"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("No further header"), std::string::npos) << list.out;
}

}  // namespace
