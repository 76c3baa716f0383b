// archive/arj_header_test.cpp - headers as written, parsed back by an independent reader and
// compared field by field; headers as read, from hand-built and damaged archives, through the
// status core and through the archiver's fatal stops.
#include "archive/arj_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <string>

#include "archive/archive_rewrite.h"
#include "archive/archive_stream.h"
#include "archive/crc32.h"
#include "archive/header_reader.h"
#include "archive/run_values.h"
#include "pack/input_reader.h"
#include "platform/platform.h"
#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using arj_format::Block;
using arj_format::blockOf;
using arj_format::endMarker;
using arj_format::parseBlock;

namespace {

// Packed as a DOS date-time: years since 1980 from bit 25, month from 21, day from 16, hour from
// 11, minute from 5, and seconds halved in the low five bits. The 13 at the end is thus 26
// seconds, so the value reads 2021-03-14 15:09:26.
constexpr uint32_t SOME_TIME = (uint32_t(2021 - 1980) << 25) | (3u << 21) | (14u << 16) | (15u << 11) | (9u << 5) | 13;

// A file read as the run driver reads it, through the engine's input reader.
class FileInput final : public EntryInput {
public:
    // The filter flag is set before startInput, so the reader is started with the filter already
    // chosen. The object owns the handle from here on and closes it in its destructor.
    explicit FileInput(const char* name, bool soundFilter = false) {
        reader.soundFilter = soundFilter;
        startInput(reader, openFileForReading(name, false));
        EXPECT_GE(reader.handle, 0) << name;
    }
    ~FileInput() { closeFile(reader.handle); }
    uint32_t bytesRead() const override { return reader.byteCount; }
    uint32_t crc() const override { return inputCrc(reader); }
    // finishEntry needs this when it gives up compressed data and stores the file instead. The
    // same handle is rewound and startInput run again; the fallback test depends on byte count,
    // CRC and filter all starting afresh, since a second pass would otherwise add to the first.
    void restart() override {
        EXPECT_TRUE(seekFile(reader.handle, 0));
        startInput(reader, reader.handle);
    }
    uint32_t read(uint8_t* buffer, uint32_t count) override { return readInput(reader, buffer, count); }
    // What a compressor does: reads the whole input.
    void readAll() {
        // The bytes themselves are thrown away. What counts is that bytesRead() and crc()
        // afterwards cover the whole file and that the input stands at its end.
        uint8_t buffer[4096];
        while (read(buffer, sizeof buffer) != 0) {}
    }

    InputReader reader;
};

// The writing and reading functions under test work on program-wide state: archiveRun, oldArchive,
// newArchive, currentHeader and the garble password. The fixture puts the run values and the
// password into a known state and closes the streams, but it does not reset currentHeader, so a
// test that depends on one of its fields must set that field or read a header first.
class ArjHeaderTest : public testing::Test {
protected:
    // archiveRun is cleared first, because clearing it later would wipe the archive name again.
    // The name is held as a bare pointer into the member string, so that string must not change
    // while a test runs.
    void SetUp() override {
        archiveRun = ArchiveRunValues{};
        archiveName = dir / "TEST.ARJ";
        archiveRun.archiveName = archiveName.c_str();
        setGarblePassword(nullptr);
    }
    // Runs after a failed ASSERT too, so a test that stopped halfway leaves no stream open for the
    // next one. commentFile is cleared because the comment test points it at a string that is gone
    // by now.
    void TearDown() override {
        oldArchive.close();
        newArchive.close();
        setGarblePassword(nullptr);
        archiveRun.commentFile = nullptr;
    }

    // "wb" empties the file, so tests that loop over cases can call this once per case. A failed
    // ASSERT in this helper leaves only the helper, not the calling test.
    void startNew() { ASSERT_TRUE(newArchive.tryOpen((dir / "new").c_str(), "wb")); }
    // The stream is closed before the file is read back, so that buffered bytes have reached it.
    std::string finishNew() {
        newArchive.close();
        return readFile(dir / "new");
    }
    // Loops that call this once per case close oldArchive at the end of each pass, since the same
    // file is rewritten here.
    void openOld(const std::string& bytes) {
        writeFile(dir / "old", bytes);
        ASSERT_TRUE(oldArchive.tryOpen((dir / "old").c_str(), "rb"));
    }

    // One file entry written as the run driver does: header, (no) compression, finish.
    void addFile(NewEntryValues& entry, const std::string& content, bool replacing = false) {
        writeFile(dir / entry.storedName, content);
        entry.size = uint32_t(content.size());
        FileInput input((dir / entry.storedName).c_str());
        // Nothing is read or packed between the two calls, so finishEntry has to bring in the
        // file's bytes itself; the tests using this helper expect the content stored as it is.
        buildFileHeader(entry, replacing);
        finishEntry(input);
    }

    TempDir dir;
    std::string archiveName;   // the storage of archiveRun.archiveName
};

// The header fields of a file as the platform's search gives them for host 2: a Unix mode
// in the encoding of UNIX-host archives and a Unix time.
constexpr uint16_t SOME_MODE = 0x11A4;          // a regular file, 0644
constexpr uint32_t SOME_UNIX_TIME = 1615734553;  // 2021-03-14 15:09:13 UTC

// The method is left at its default, which the tests of compressed data expect to come out as
// method 1. Size stays for the caller to set before buildFileHeader.
NewEntryValues entryNamed(const char* name, uint8_t attributes = 0x20) {
    NewEntryValues e;
    e.storedName = name;
    e.attributes = attributes;
    // Attribute bit 0x10 marks a directory and selects 0x21ED, whose low nine bits are octal 755.
    e.accessMode = attributes & 0x10 ? 0x21ED : SOME_MODE;
    e.fileTime = SOME_UNIX_TIME;
    return e;
}

// The CRC-32 of the usual check string, "123456789".
TEST(HeaderCrc, CheckValue) { EXPECT_EQ(crcOf(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u); }

TEST_F(ArjHeaderTest, NewArchiveWithOneFiveByteFileStoresIt) {
    startNew();
    ASSERT_FALSE(buildMainHeader(false));
    NewEntryValues e = entryNamed("F.TXT");
    addFile(e, "12345");
    writeEndMarker();
    const std::string a = finishNew();

    const Block main = parseBlock(a, 0);
    EXPECT_TRUE(main.crcOk);
    // 30 bytes of first header, 8 of name with its zero, and the lone zero of an empty comment:
    // 40.
    EXPECT_EQ(main.basicSize, 30u + strlen("TEST.ARJ") + 1 + 1);
    EXPECT_EQ(main.firstHeaderSize, 30u);
    EXPECT_EQ(main.archiverVersion, 51u);
    EXPECT_EQ(main.minVersion, 1u);
    EXPECT_EQ(main.hostOs, profile::hostOs);
    EXPECT_EQ(main.flags, 0x10u);
    EXPECT_EQ(main.method, 0u);   // securityVersion
    EXPECT_EQ(main.fileType, 2u);
    // Block names its fields after a file entry. In a main header the same slots hold other
    // things: packedSize is the modification time and method the security version.
    EXPECT_EQ(main.fileTime, main.packedSize);   // created and modified: the run's time stamp
    // The host's time form: Unix seconds for host 2, else a local DOS date-time.
    const int64_t stamped = profile::hostOs == 2 ? int64_t(main.fileTime) : fromDosTime(main.fileTime);
    // The five seconds allow for the test's own running time and for DOS times, which count in
    // steps of two seconds.
    EXPECT_LE(std::abs(stamped - int64_t(time(nullptr))), 5);
    // The modifier is the low byte of the time stamp, so it differs from run to run and can only
    // be checked against the time in the same header.
    EXPECT_EQ(main.passwordModifier, main.fileTime & 0xFF);
    EXPECT_EQ(main.unpackedSize, 0u);
    EXPECT_EQ(main.fileCrc, 0u);
    EXPECT_EQ(main.filespecPos, 0u);
    EXPECT_EQ(main.accessMode, 0u);
    EXPECT_EQ(main.hostData, 0u);
    // archiveRun.archiveName is a full path under the temporary directory; only its last part may
    // reach the header.
    EXPECT_EQ(main.name, "TEST.ARJ");
    EXPECT_EQ(main.comment, "");
    EXPECT_TRUE(main.extHeaders.empty());
    // A zero 16-bit size ends the list of extended headers. With no such headers the list is just
    // these two bytes, and headerEnd lies behind them.
    EXPECT_EQ(a.substr(main.headerEnd - 2, 2), std::string("\0\0", 2));

    const Block local = parseBlock(a, main.headerEnd);
    EXPECT_TRUE(local.crcOk);
    EXPECT_EQ(local.basicSize, 30u + 5 + 1 + 1);
    EXPECT_EQ(local.archiverVersion, 51u);
    EXPECT_EQ(local.minVersion, 1u);
    EXPECT_EQ(local.hostOs, profile::hostOs);
    EXPECT_EQ(local.flags, 0x10u);
    EXPECT_EQ(local.method, 0u);
    EXPECT_EQ(local.fileType, 0u);
    // The modifier belongs to the run, so the entry carries the same byte as the main header.
    EXPECT_EQ(local.passwordModifier, main.passwordModifier);
    EXPECT_EQ(local.fileTime, SOME_UNIX_TIME);
    EXPECT_EQ(local.packedSize, 5u);
    EXPECT_EQ(local.unpackedSize, 5u);
    EXPECT_EQ(local.fileCrc, arj_format::crc32("12345"));
    EXPECT_EQ(local.filespecPos, 0u);
    EXPECT_EQ(local.accessMode, SOME_MODE);
    EXPECT_EQ(local.name, "F.TXT");
    EXPECT_EQ(local.comment, "");
    EXPECT_EQ(a.substr(local.headerEnd, 5), "12345");
    // Comparing the whole rest of the file also proves that nothing follows the end marker.
    EXPECT_EQ(a.substr(local.headerEnd + 5), endMarker());
}

// The entry is given in host form with backslashes, while the file on disk lies under a path with
// slashes. The two names differ, so addFile can't be used and its steps are spelled out.
TEST_F(ArjHeaderTest, StoredPathUsesSlashesAndReadsBackInHostForm) {
    startNew();
    ASSERT_FALSE(buildMainHeader(false));
    makeDirectories(dir / "DIR/SUB");
    NewEntryValues e = entryNamed("DIR\\SUB\\FILE.TXT");
    writeFile(dir / "DIR/SUB/FILE.TXT", "");
    e.size = 0;
    FileInput input((dir / "DIR/SUB/FILE.TXT").c_str());
    buildFileHeader(e, false);
    finishEntry(input);
    writeEndMarker();
    const std::string a = finishNew();

    const Block local = parseBlock(a, parseBlock(a, 0).headerEnd);
    EXPECT_TRUE(local.crcOk);
    EXPECT_EQ(local.name, "DIR/SUB/FILE.TXT");
    // filespecPos is the offset of the bare file name in the stored path: "DIR/SUB/" is 8
    // characters long, so FILE.TXT starts at 8.
    EXPECT_EQ(local.filespecPos, 8u);
    EXPECT_EQ(local.flags, 0x10u);
    EXPECT_EQ(local.packedSize, 0u);

    openOld(a);
    ASSERT_EQ(findHeader(SEARCH_FIRST_LIMIT), 0);
    ASSERT_EQ(readHeader(), 1);
    // readHeader stops before the main header's extended list. It has to be passed before
    // readNextEntry, which otherwise would meet the list's zero bytes instead of an entry. In the
    // update tests buildMainHeader(true) takes this step's place.
    ASSERT_EQ(skipExtendedHeaders(oldArchive.file), HeaderStatus::found);
    ASSERT_EQ(readNextEntry(), 1);
    EXPECT_STREQ(currentHeader.fileName(), "DIR\\SUB\\FILE.TXT");
    EXPECT_EQ(currentHeader.oldHeaderPos, int64_t(parseBlock(a, 0).headerEnd));
    // The entry has no extended headers, so its list starts two bytes before headerEnd, at the
    // closing zero size.
    EXPECT_EQ(currentHeader.oldExtPos, int64_t(local.headerEnd - 2));
}

TEST_F(ArjHeaderTest, DirectoriesLabelsAndTheDistanceRuleSetVersionMethodAndType) {
    // The first five values go into the entry; the last three are the bytes expected in the
    // header. Signed types allow -1 as a file type, which is cut to its low byte, 255, when
    // written.
    struct Case {
        const char* name;
        uint8_t attributes;
        uint32_t size;
        int32_t maxDistance;
        int32_t method;
        int32_t fileType;
        unsigned minVersion, methodByte, fileTypeByte;
    };
    // For plain files the expected version follows the smaller of size and maxDistance: up to
    // 26624 gives 1, up to 32768 gives 50, above that 51. A 40000-byte file therefore needs 51 at
    // distance 65276 but only 1 at distance 26624. Directories and labels are written as method 0
    // although method 1 is asked for.
    const Case cases[] = {
        {"dir", 0x10, 0, 65276, 1, 0, 3, 0, 3},
        {"label", 0x08, 0, 65276, 1, 0, 1, 0, 4},
        {"big", 0x20, 40000, 65276, 1, 0, 51, 1, 0},
        {"big-md", 0x20, 40000, 26624, 1, 0, 1, 1, 0},
        {"mid", 0x20, 30000, 65276, 2, 1, 50, 2, 1},
        {"edge1", 0x20, 26624, 65276, 3, 9, 1, 3, 9},
        {"edge50", 0x20, 32768, 65276, 4, -1, 50, 3, 255},   // method 4 is written as 3
        {"edge51", 0x20, 32769, 65276, 1, 0, 51, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startNew();
        ASSERT_FALSE(buildMainHeader(false));
        NewEntryValues e = entryNamed(c.name, c.attributes);
        e.size = c.size;
        e.maxDistance = uint32_t(c.maxDistance);
        e.method = unsigned(c.method);
        e.fileType = unsigned(c.fileType);
        // No file of these names exists and finishEntry is not called, so the test sees the header
        // just as buildFileHeader leaves it, with a valid CRC already.
        buildFileHeader(e, false);
        const std::string a = finishNew();
        const Block b = parseBlock(a, parseBlock(a, 0).headerEnd);
        EXPECT_TRUE(b.crcOk);
        EXPECT_EQ(b.minVersion, c.minVersion);
        EXPECT_EQ(b.method, c.methodByte);
        EXPECT_EQ(b.fileType, c.fileTypeByte);
        EXPECT_EQ(b.unpackedSize, c.size);
        EXPECT_EQ(b.accessMode, e.accessMode);
    }
}

TEST_F(ArjHeaderTest, CompressionThatDoesNotPayFallsBackToStoringFromTheStart) {
    // The stored bytes are those of a fresh pass: garbled from the first key byte, -t9 filtered
    // from a zero previous byte, and nothing of the abandoned blocks left behind.
    struct Case { const char* password; int32_t fileType; };
    // Password and filter are crossed because each carries state from byte to byte, and both
    // states must go back to their start when the file is read a second time.
    const Case cases[] = {{nullptr, 0}, {"pw", 0}, {nullptr, 9}, {"pw", 9}};
    const std::string content = randomBytes(3000, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password ? c.password : "-") + " t" + std::to_string(c.fileType));
        // Set before the headers are built, since the garbled bit, 0x01, is expected in the
        // entry's flags.
        setGarblePassword(c.password);
        startNew();
        ASSERT_FALSE(buildMainHeader(false));
        NewEntryValues e = entryNamed("DATA.BIN");
        e.fileType = unsigned(c.fileType);
        writeFile(dir / "DATA.BIN", content);
        e.size = 3000;
        // The entry's file type only labels the data; the filtering itself is done by the reader,
        // so both must be told about type 9.
        FileInput input((dir / "DATA.BIN").c_str(), c.fileType == 9);
        buildFileHeader(e, false);
        // What a compressor does: reads the whole file, writes blocks until they reach the size.
        input.readAll();
        const std::string junk(1600, 'J');
        // Two blocks of 1600 make 3200 packed bytes for a 3000-byte file. The first still fits,
        // the second passes the original size, and from then on compression can't pay.
        writePacked(reinterpret_cast<const uint8_t*>(junk.data()), 1600);
        writePacked(reinterpret_cast<const uint8_t*>(junk.data()), 1600);
        finishEntry(input);
        writeEndMarker();
        const std::string a = finishNew();

        const Block b = parseBlock(a, parseBlock(a, 0).headerEnd);
        EXPECT_TRUE(b.crcOk);
        EXPECT_EQ(b.method, 0u);
        EXPECT_EQ(b.minVersion, 1u);
        EXPECT_EQ(b.flags, c.password ? 0x11u : 0x10u);
        EXPECT_EQ(b.fileType, unsigned(c.fileType));
        EXPECT_EQ(b.packedSize, 3000u);
        // The file has been read twice by now. A count that went on from the first pass would give
        // 6000, and the CRC would be wrong in the same way.
        EXPECT_EQ(b.unpackedSize, 3000u);
        EXPECT_EQ(b.fileCrc, arj_format::crc32(content));   // of the bytes before the filter
        std::string stored = a.substr(b.headerEnd, 3000);
        if (c.password) {
            // Garbling is an XOR with a repeating key, so the same operation undoes it. Each key
            // byte is the password character plus the header's modifier, modulo 256: with a
            // modifier of 0x10, 'p' (0x70) gives 0x80 and 'w' (0x77) gives 0x87, then 'p' comes
            // round again.
            for (size_t i = 0; i < stored.size(); ++i)
                stored[i] = char(stored[i] ^ uint8_t("pw"[i % 2] + b.passwordModifier));
        }
        if (c.fileType == 9) {
            // The filter stores differences between neighbouring bytes, so a running sum modulo
            // 256 restores them: 5, 3, 250 become 5, 8, 2. This has to come after the garbling is
            // undone, because the writer filters first and garbles last.
            uint8_t previous = 0;
            for (char& d : stored) previous = uint8_t(d = char(uint8_t(d) + previous));
        }
        EXPECT_EQ(stored, content);
        // 3000 stored bytes and the end marker are shorter than the 3200 bytes of junk, so
        // leftovers of the abandoned blocks would show up here.
        EXPECT_EQ(a.substr(b.headerEnd + 3000), endMarker());
    }
}

TEST_F(ArjHeaderTest, CompressedDataThatPaysStand) {
    startNew();
    ASSERT_FALSE(buildMainHeader(false));
    NewEntryValues e = entryNamed("TEXT.TXT");
    const std::string content(5000, 'a');
    writeFile(dir / "TEXT.TXT", content);
    e.size = 5000;
    FileInput input((dir / "TEXT.TXT").c_str());
    buildFileHeader(e, false);
    // Without this pass the size and CRC taken from the input would not cover the file, because
    // writePacked sees only the packed bytes.
    input.readAll();
    writePacked(reinterpret_cast<const uint8_t*>("packed"), 6);
    finishEntry(input);
    const std::string a = finishNew();
    const Block b = parseBlock(a, parseBlock(a, 0).headerEnd);
    EXPECT_TRUE(b.crcOk);
    EXPECT_EQ(b.method, 1u);
    // 6 packed bytes against 5000 plain ones: the compressed data stays and the method remains 1.
    // Size and CRC still describe the plain content.
    EXPECT_EQ(b.packedSize, 6u);
    EXPECT_EQ(b.unpackedSize, 5000u);
    EXPECT_EQ(b.fileCrc, arj_format::crc32(content));
    EXPECT_EQ(a.substr(b.headerEnd), "packed");
}

// An old archive as another archiver may write it: a longer first header, a comment, extended
// headers, flags of its own.
std::string oldArchiveBytes(Block& main, Block& entry) {
    // The first header's size must agree with the extra bytes that follow the standard 30: 30 + 4
    // here, 30 + 16 for the entry below.
    main.firstHeaderSize = 34;
    main.extraData = "\1\2\3\4";
    main.fileType = 2;
    main.flags = 0x10 | 0x04;
    main.archiverVersion = 11;
    main.minVersion = 6;
    main.hostOs = 2;
    main.method = 7;
    main.passwordModifier = 0x5A;
    main.fileTime = 0x11223344;
    main.packedSize = 0x11223355;
    main.hostData = 0x0201;
    main.name = "old.arj";
    main.comment = "old comment";
    main.extHeaders = {"main ext"};
    entry.name = "a/b.txt";
    entry.comment = "entry comment";
    entry.firstHeaderSize = 46;
    entry.extraData = std::string(16, 'x');
    entry.packedSize = 3;
    entry.unpackedSize = 3;
    entry.fileCrc = arj_format::crc32("abc");
    entry.fileTime = SOME_TIME;
    entry.flags = 0x10 | 0x20;
    entry.extHeaders = {"ext one", "ext two"};
    return blockOf(main) + blockOf(entry) + "abc" + endMarker();
}

TEST_F(ArjHeaderTest, UpdatedMainHeaderKeepsItsFieldsAndCopiedEntriesStayByteForByte) {
    Block oldMain, oldEntry;
    const std::string old = oldArchiveBytes(oldMain, oldEntry);
    // The stub is 8 bytes long, which is where findHeader must report the main header.
    openOld("SFX stub" + old);
    startNew();
    ASSERT_EQ(findHeader(SEARCH_FIRST_LIMIT), 8);
    oldArchive.seek(0, seekStart);   // the prefix, from the start of the file
    // Leaves the old archive at offset 8, exactly where readHeader expects the main header, so no
    // further seek is needed.
    copyArchiveBytes(8);
    ASSERT_EQ(readHeader(), 1);
    ASSERT_FALSE(buildMainHeader(true));
    ASSERT_EQ(readNextEntry(), 1);
    // Must be set before writeHeader, so that the entry's two extended headers go along with it.
    // The final comparison fails if they are lost.
    currentHeader.carryExtHeaders = true;
    writeHeader(true, true);
    copyArchiveBytes(currentHeader.packedSize());
    // 0 means that the end marker was reached. This holds only if the copy above took the entry's
    // data in full.
    ASSERT_EQ(readNextEntry(), 0);
    writeEndMarker();
    const std::string a = finishNew();

    ASSERT_EQ(a.substr(0, 8), "SFX stub");
    const Block main = parseBlock(a, 8);
    EXPECT_TRUE(main.crcOk);
    EXPECT_EQ(main.firstHeaderSize, 34u);
    EXPECT_EQ(main.extraData, oldMain.extraData);
    EXPECT_EQ(main.archiverVersion, 11u);
    EXPECT_EQ(main.minVersion, 6u);
    EXPECT_EQ(main.hostOs, 2u);
    EXPECT_EQ(main.flags, 0x14u);
    EXPECT_EQ(main.method, 7u);
    // The stored modifier keeps its old value even though the run's own modifier follows the new
    // modification time, as checked further down.
    EXPECT_EQ(main.passwordModifier, 0x5Au);
    EXPECT_EQ(main.fileTime, 0x11223344u);
    EXPECT_NE(main.packedSize, 0x11223355u);   // modifiedTime: this run's
    // ... as a Unix time, because host 2 gives its times so
    EXPECT_LE(std::llabs((long long)main.packedSize - (long long)time(nullptr)), 60LL) << main.packedSize;
    EXPECT_EQ(main.hostData, 0x0201u);
    EXPECT_EQ(main.name, "old.arj");
    EXPECT_EQ(main.comment, "old comment");
    EXPECT_EQ(main.extHeaders, oldMain.extHeaders);
    // Host 2 kept: the modification time is a Unix time, its low byte the run's modifier.
    EXPECT_LE(std::abs(int64_t(main.packedSize) - int64_t(time(nullptr))), 5);
    EXPECT_EQ(currentHeader.runModifier, main.packedSize & 0xFF);
    // The entry was copied: every byte as in the old archive.
    const size_t oldEntryAt = blockOf(oldMain).size();
    EXPECT_EQ(a.substr(main.headerEnd), old.substr(oldEntryAt));
}

// The time written into an updated main header follows its host byte: a DOS date-time for a
// DOS host (the archives of the DOS builds), a Unix time for host 2.
TEST_F(ArjHeaderTest, UpdatedMainHeaderTimeFollowsItsHostByte) {
    for (const unsigned host : {0u, 2u}) {
        SCOPED_TRACE(host);
        Block main;
        main.fileType = 2;
        main.hostOs = host;
        main.fileTime = 0x11223344;
        main.name = "old.arj";
        // No entries are needed: a main header followed directly by the end marker is a complete
        // archive.
        openOld(blockOf(main) + endMarker());
        startNew();
        ASSERT_EQ(findHeader(SEARCH_FIRST_LIMIT), 0);
        ASSERT_EQ(readHeader(), 1);
        ASSERT_FALSE(buildMainHeader(true));
        writeEndMarker();
        // openOld writes the same file again on the next pass, so the stream has to be closed
        // first.
        oldArchive.close();
        const Block now = parseBlock(finishNew(), 0);
        EXPECT_EQ(now.hostOs, host);
        EXPECT_EQ(now.fileTime, 0x11223344u);   // createdTime stays
        const int64_t written = host == 2 ? int64_t(now.packedSize) : fromDosTime(now.packedSize);
        EXPECT_LE(std::abs(written - int64_t(time(nullptr))), 5) << now.packedSize;
    }
}

TEST_F(ArjHeaderTest, ReplacementKeepsNameCommentExtraBytesAndExtendedHeaders) {
    Block oldMain, oldEntry;
    openOld(oldArchiveBytes(oldMain, oldEntry));
    startNew();
    ASSERT_EQ(findHeader(SEARCH_FIRST_LIMIT), 0);
    readHeader();
    // Also passes the old main header's extended list, so that readNextEntry starts at the entry.
    ASSERT_FALSE(buildMainHeader(true));
    ASSERT_EQ(readNextEntry(), 1);
    NewEntryValues e = entryNamed("a/b.txt");
    makeDirectories(dir / "a");
    // With replacing set, the header is built on the old entry still held in currentHeader. This
    // is why readNextEntry has to come first and why name, comment, extra bytes and extended
    // headers survive.
    addFile(e, "new content", true);
    // The old data has to be skipped by hand, since a replacement does not read it. The distance
    // is the old packed size, 3; the new entry's 11 bytes would miss the end marker that the next
    // call must find.
    oldArchive.seek(currentHeader.oldPackedSize, seekCurrent);
    ASSERT_EQ(readNextEntry(), 0);
    writeEndMarker();
    const std::string a = finishNew();

    const Block b = parseBlock(a, parseBlock(a, 0).headerEnd);
    EXPECT_TRUE(b.crcOk);
    EXPECT_EQ(b.name, "a/b.txt");
    EXPECT_EQ(b.comment, "entry comment");
    EXPECT_EQ(b.firstHeaderSize, 46u);
    EXPECT_EQ(b.extraData, oldEntry.extraData);
    EXPECT_EQ(b.extHeaders, oldEntry.extHeaders);
    EXPECT_EQ(b.flags, 0x10u);   // the old entry's own bits are dropped
    EXPECT_EQ(b.hostOs, profile::hostOs);     // new data: this system's host, mode and time
    EXPECT_EQ(b.accessMode, SOME_MODE);
    EXPECT_EQ(b.fileTime, SOME_UNIX_TIME);
    EXPECT_EQ(b.archiverVersion, 51u);
    // "a/" takes two characters, so b.txt starts at offset 2.
    EXPECT_EQ(b.filespecPos, 2u);
    EXPECT_EQ(b.unpackedSize, 11u);
    EXPECT_EQ(a.substr(b.headerEnd, 11), "new content");
    EXPECT_EQ(a.substr(b.headerEnd + 11), endMarker());
}

TEST_F(ArjHeaderTest, CommentFromFileEndsInOneLineFeed) {
    struct Case { std::string text, comment; };
    // The comment is held to 2047 characters with the line feed counted in: 2046 characters leave
    // room for it, while 3000 are cut to 2047 and get none. A line feed already at the end is not
    // doubled, and an empty file still yields one.
    const Case cases[] = {
        {"abc", "abc\n"},
        {"abc\n", "abc\n"},
        {"", "\n"},
        {std::string(3000, 'c'), std::string(2047, 'c')},   // fewer than 2048 bytes, no room for \n
        {std::string(2046, 'c'), std::string(2046, 'c') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment.size());
        writeFile(dir / "comment.txt", c.text);
        const std::string name = dir / "comment.txt";
        // commentFile is a pointer to non-const characters, hence the cast. It points into a
        // string of this pass, which lives until the main header has been built.
        archiveRun.commentFile = const_cast<char*>(name.c_str());
        startNew();
        ASSERT_FALSE(buildMainHeader(false));
        const std::string a = finishNew();
        const Block main = parseBlock(a, 0);
        EXPECT_TRUE(main.crcOk);
        EXPECT_EQ(main.comment, c.comment);
    }
}

// -- reading: the status core ---------------------------------------------------------------

// Runs the core over bytes written to a file.
struct CoreReader {
    explicit CoreReader(const std::string& bytes) {
        writeFile(dir / "a", bytes);
        stream = openStream((dir / "a").c_str(), "rb");
    }
    ~CoreReader() { closeStream(stream); }
    TempDir dir;
    PlatformStream* stream = nullptr;
    HeaderRecord header;
};

// Gives the header's values only; the data must be appended behind the block by the caller. Equal
// sizes and the CRC of the plain bytes describe a stored entry.
Block plainEntry(const char* name, const std::string& data) {
    Block b;
    b.name = name;
    b.packedSize = b.unpackedSize = uint32_t(data.size());
    b.fileCrc = arj_format::crc32(data);
    return b;
}

// File type 2 is what tells a main header from an entry, and what lets the entry walk recognise a
// second main header.
std::string mainBlock() {
    Block m;
    m.fileType = 2;
    m.name = "m.arj";
    return blockOf(m);
}

TEST(HeaderSearch, FindsTheFirstHeaderBehindJunkWithinTheLimit) {
    struct Case { size_t junk; int64_t limit; int64_t expected; };
    // The limit is exact: a header at offset 65535 is still found, one at 65536 is not.
    const Case cases[] = {
        {0, SEARCH_FIRST_LIMIT, 0},
        {100, SEARCH_FIRST_LIMIT, 100},
        {65535, SEARCH_FIRST_LIMIT, 65535},
        {65536, SEARCH_FIRST_LIMIT, -1},
        {70000, SEARCH_FIRST_LIMIT, -1},
        {70000, SEARCH_UNLIMITED, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.junk);
        // Junk full of false candidates: ids with bad sizes, bad CRCs and unterminated names.
        std::string junk;
        while (junk.size() < c.junk) junk += std::string("\x60\xEA\xFF\xFF\x60\x60\xEA\x05\x00xyzuv\0\0\0\0", 18);
        // The cut may fall inside a false candidate. 100 bytes are five rounds of 18 and 10 more,
        // ending in an id, the size 5 and an 'x'; those 5 bytes reach into the real header at 100.
        // A search that went on behind the rejected candidate would miss it, so it has to resume
        // just behind the candidate's start.
        junk.resize(c.junk);
        CoreReader r(junk + mainBlock() + endMarker());
        HeaderStatus failure;
        EXPECT_EQ(searchHeader(r.stream, c.limit, r.header, failure), c.expected);
        // Finding nothing within the limit is not a failure: the result is -1 and the status stays
        // found. The next but one test shows the same -1 with a status that does report trouble.
        EXPECT_EQ(failure, HeaderStatus::found);
        if (c.expected >= 0) {
            // The stream is left at the start of the header, not behind it, so that a following
            // read of the block begins in the right place.
            EXPECT_EQ(tellStream(r.stream), c.expected);
        }
    }
}

TEST(HeaderSearch, SecondOfTwoLeadBytesStartsTheCandidate) {
    CoreReader r(std::string("\x60") + mainBlock());
    HeaderStatus failure;
    // The first 0x60 is followed by another 0x60 instead of 0xEA. The second byte must be looked
    // at again as a possible start, or the header at offset 1 is lost.
    EXPECT_EQ(searchHeader(r.stream, SEARCH_FIRST_LIMIT, r.header, failure), 1);
}

TEST(HeaderSearch, CandidateRunningPastTheEndIsAReadFailure) {
    // One tail ends in the middle of the size field; the other announces 32 bytes and has three.
    for (const std::string& tail : {std::string("\x60\xEA\x05", 3), std::string("\x60\xEA\x20\x00" "abc", 7)}) {
        CoreReader r("junk" + tail);
        HeaderStatus failure;
        EXPECT_EQ(searchHeader(r.stream, SEARCH_FIRST_LIMIT, r.header, failure), -1);
        EXPECT_EQ(failure, HeaderStatus::truncated);
    }
}

TEST(HeaderRead, DamagedBlocksGetTheirStatus) {
    Block good = plainEntry("x", "");
    std::string badCrc = blockOf(good);
    // Byte 10 lies behind the id and size, two bytes each, so the flipped bit changes the checked
    // content but not the framing.
    badCrc[10] ^= 1;
    Block shortFirst = plainEntry("x", "");
    shortFirst.firstHeaderSize = 20;
    // basicSize 40 holds a name without its zero: the walk must not leave the 40 bytes.
    std::string unterminated = blockOf(good);
    {
        std::string basic = arj_format::basicHeaderOf(good);
        // The zeros ending the name and the empty comment are replaced by two letters, which keeps
        // the length. The CRC is computed anew below, so the missing zero is the only damage, and
        // it is still reported as badCrc.
        basic.resize(basic.size() - 2);
        basic += "yy";
        unterminated.clear();
        arj_format::put16(unterminated, 0xEA60);
        arj_format::put16(unterminated, unsigned(basic.size()));
        unterminated += basic;
        arj_format::put32(unterminated, arj_format::crc32(basic));
    }
    std::string tooLarge = "\x60\xEA";
    arj_format::put16(tooLarge, profile::maxBasicSize + 1);
    // Enough bytes follow to fill the announced size and its CRC, so that the size limit and not
    // the end of the file decides the status.
    tooLarge += std::string(profile::maxBasicSize + 8, '\0');
    std::string largest = "\x60\xEA";
    // The counterpart: exactly the limit is accepted as a size, and the read then fails only
    // because the file ends.
    arj_format::put16(largest, profile::maxBasicSize);

    struct Case { const char* what; std::string bytes; HeaderStatus status; };
    const Case cases[] = {
        {"good", blockOf(good), HeaderStatus::found},
        {"end marker", endMarker(), HeaderStatus::endMarker},
        {"bad id", "\x61\xEA\x00\x00", HeaderStatus::badId},
        {"bad crc", badCrc, HeaderStatus::badCrc},
        {"unterminated name", unterminated, HeaderStatus::badCrc},
        {"short first header", blockOf(shortFirst), HeaderStatus::shortHeader},
        {"too large", tooLarge, HeaderStatus::tooLarge},
        {"largest, file ends", largest + "abc", HeaderStatus::truncated},
        {"ends in size", std::string("\x60\xEA\x01", 3), HeaderStatus::truncated},
        {"empty", "", HeaderStatus::truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreReader r(c.bytes);
        EXPECT_EQ(readHeaderBlock(r.stream, r.header), c.status);
    }
}

TEST(HeaderRead, EntryWalkUnderTheRecoveryRules) {
    const std::string e1 = blockOf(plainEntry("one", "1"));
    const std::string e2 = blockOf(plainEntry("two", "2"));
    struct Case {
        const char* what;
        std::string archive;
        // 0 takes whatever stands at the expected place and stops if it is no entry. -1 searches
        // past junk but still stops at an end marker or a second main header. 1 goes on past these
        // two as well, so its last status depends on what follows the final marker.
        int recover;
        std::vector<std::string> names;   // entries found, in order
        HeaderStatus last;
    };
    const std::string m = mainBlock();
    const std::string end = endMarker();
    const Case cases[] = {
        {"plain", m + e1 + "1" + e2 + "2" + end, 0, {"one", "two"}, HeaderStatus::endMarker},
        {"bytes behind the end", m + e1 + "1" + end + "trailing", 0, {"one"}, HeaderStatus::endMarker},
        {"junk between, no -jr", m + e1 + "1" + "junk" + e2 + "2" + end, 0, {"one"}, HeaderStatus::badId},
        {"junk between, -jr", m + e1 + "1" + "junk" + e2 + "2" + end, -1, {"one", "two"}, HeaderStatus::endMarker},
        {"second main", m + e1 + "1" + m + e2 + "2" + end, 0, {"one"}, HeaderStatus::secondMain},
        {"second main, -jr", m + e1 + "1" + m + e2 + "2" + end, -1, {"one"}, HeaderStatus::secondMain},
        {"second main, -jr1", m + e1 + "1" + m + e2 + "2" + end, 1, {"one", "two"}, HeaderStatus::endMarker},
        {"inner end marker, -jr1", m + e1 + "1" + end + e2 + "2" + end, 1, {"one", "two"}, HeaderStatus::endMarker},
        {"inner end marker, -jr", m + e1 + "1" + end + e2 + "2" + end, -1, {"one"}, HeaderStatus::endMarker},
        {"one byte behind the end, -jr1", m + e1 + "1" + end + "x", 1, {"one"}, HeaderStatus::notFound},
        {"one byte behind the end, -jr", m + e1 + "1" + end + "x", -1, {"one"}, HeaderStatus::endMarker},
        {"no end marker, -jr", m + e1 + "1", -1, {"one"}, HeaderStatus::notFound},
        {"no end marker", m + e1 + "1", 0, {"one"}, HeaderStatus::truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreReader r(c.archive);
        ASSERT_EQ(readHeaderBlock(r.stream, r.header), HeaderStatus::found);
        // The header read leaves the stream before the extended list, and the walk must start
        // behind it.
        ASSERT_EQ(skipExtendedHeaders(r.stream), HeaderStatus::found);
        std::vector<std::string> names;
        HeaderStatus status;
        while ((status = readEntryHeader(r.stream, r.header, c.recover)) == HeaderStatus::found) {
            names.push_back(r.header.fileName());
            ASSERT_EQ(skipExtendedHeaders(r.stream), HeaderStatus::found);
            // readEntryHeader expects to be called right behind the previous entry's data. Both
            // steps, the extended list and the packed data, are needed to get there.
            seekStream(r.stream, r.header.packedSize(), seekCurrent);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(status, c.last);
    }
}

// -- reading: the archiver's fatal stops ------------------------------------------------------

TEST_F(ArjHeaderTest, DamagedOldArchivesEndTheRunWithTheirMessages) {
    const std::string m = mainBlock();
    const std::string e1 = blockOf(plainEntry("one", "1"));
    std::string badCrc = e1;
    badCrc[12] ^= 0x40;
    std::string tooLarge = "\x60\xEA";
    arj_format::put16(tooLarge, profile::maxBasicSize + 1);
    tooLarge += std::string(2400, '\0');
    // The message is a regular expression, so the parentheses in the expected texts are escaped.
    struct Case { const char* what; std::string archive; int recover; int code; const char* message; };
    // A wrong header CRC ends the run with code 3, the other kinds of damage with 2. In "cut in
    // the data" the entry announces one byte and none follows, so the stop comes as soon as the
    // entry is read and not when its data is wanted.
    const Case cases[] = {
        {"truncated in a header", m + e1.substr(0, 20), 0, 2,
         "Unexpected end of archive .* \\(a header cut short behind the main header\\)"},
        {"cut in the data", m + e1, 0, 2,
         "Unexpected end of archive .* \\(in the data of one\\)"},
        {"header CRC", m + badCrc + "1" + endMarker(), 0, 3, "Header CRC error!"},
        {"second main header", m + m + endMarker(), 0, 2, "Bad header"},
        {"bad id", m + "junk" + endMarker(), 0, 2, "Bad header"},
        {"basic size too large", m + tooLarge, 0, 2, "Bad header"},
        {"-jr1, a byte behind the end", m + endMarker() + "x", 1, 2,
         "Unexpected end of archive .* \\(no further header behind the main header\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openOld(c.archive);
        archiveRun.recover = c.recover;
        EXPECT_FATAL_STOP({
            readHeader();
            skipExtendedHeaders(oldArchive.file);
            readNextEntry();
        }, c.code, c.message);
        oldArchive.close();
    }
}

// The cases build on each other: newestTime is carried from one to the next, and a counted file
// shows only by raising it. A new case that should count must therefore be later than those before
// it.
TEST_F(ArjHeaderTest, NewestTimeCountsFilesOnlyAndUnixTimesAsTheirMoment) {
    HeaderRecord& h = currentHeader;
    struct Case { unsigned host; unsigned fileType; unsigned mode; uint32_t time; bool counts; };
    const uint32_t unixTime = uint32_t(fromDosTime(SOME_TIME)) + 3600;   // an hour later
    // The entries that must not count are given later times, or they would pass unnoticed. The
    // Unix directory's low mode byte, 0xED, has no 0x10 bit, so only the file type can rule it
    // out; the Unix file has that bit and must count nevertheless.
    const Case cases[] = {
        {0, 0, 0x20, SOME_TIME, true},
        {0, 3, 0x10, SOME_TIME + 100, false},   // directory
        {0, 4, 0x08, SOME_TIME + 100, false},   // volume label
        {2, 0, 0x81B4, unixTime, true},         // Unix mode 0100664: 0x10 in its low byte
        {2, 3, 0x41ED, unixTime + 7200, false}, // Unix directory
    };
    h.newestTime = 0;
    for (const Case& c : cases) {
        h.set8(OFS_HOST_OS, c.host);
        h.set8(OFS_FILE_TYPE, c.fileType);
        h.set16(OFS_ACCESS_MODE, c.mode);
        h.set32(OFS_FILE_TIME, c.time);
        const uint32_t before = h.newestTime;
        noteNewest();
        EXPECT_EQ(h.newestTime != before, c.counts) << c.host << " " << c.mode;
    }
    // newestTime is kept in DOS form, so the Unix time is converted before it is compared and
    // stored.
    EXPECT_EQ(h.newestTime, toDosTime(unixTime));
    EXPECT_GT(h.newestTime, SOME_TIME);
}

TEST(HeaderSeparators, ConvertOnlyTheirOwnCharacter) {
    // An array and not a literal, because both functions change the string in place. The round
    // trip does not restore the mixture: once all separators are slashes, the way back turns them
    // all into backslashes.
    char name[] = "a\\b/c\\d";
    toArchiveSeparators(name);
    EXPECT_STREQ(name, "a/b/c/d");
    toHostSeparators(name);
    EXPECT_STREQ(name, "a\\b\\c\\d");
}

}  // namespace

// -- archives written by the real arj -----------------------------------------------------------

class RealArchiveTest : public ArjHeaderTest {};

// Every entry copied as an update copies it: the entries come out byte for byte, arj still
// tests the result, and an entry's time reads as the moment of the file's modification whether
// arj stored it as a DOS time (-2d) or, as on Linux by default, as a Unix time (host 2).
TEST_F(RealArchiveTest, CopiedEntriesStayByteForByteAndTimesReadAsTheirMoment) {
    const std::string arj = findOnPath("arj");
    if (arj.empty()) GTEST_SKIP() << "arj not installed";
    writeFile(dir / "src/a.txt", sampleText(30000, 1));
    writeFile(dir / "src/d/b.bin", randomBytes(700, 2));
    writeFile(dir / "src/comment", "archive comment\n");
    // 2019-07-04 13:37:42 in DOS form. The seconds are even, so the value survives the two-second
    // steps unchanged.
    const uint32_t fileTime = (uint32_t(2019 - 1980) << 25) | (7u << 21) | (4u << 16) | (13u << 11) | (37u << 5) | 21;
    for (const char* name : {"src/a.txt", "src/d/b.bin"}) {
        const int handle = openFileForReading((dir / name).c_str(), false);
        ASSERT_TRUE(setFileTime(handle, fileTime));
        closeFile(handle);
    }
    struct Case { const char* name; std::vector<std::string> switches; unsigned host; };
    const Case cases[] = {
        {"unix.arj", {"-m1"}, 2},
        {"dos.arj", {"-2d", "-m2"}, 0},
        {"stored.arj", {"-m0", "-2d"}, 0},
        {"fast.arj", {"-m4", "-zcomment"}, 2},
        {"garbled.arj", {"-gsecret", "-r"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {arj, "a", "-y", (dir / c.name)};
        argv.insert(argv.end(), c.switches.begin(), c.switches.end());
        argv.push_back("a.txt");
        argv.push_back("d/b.bin");
        RunOptions options;
        // Running in the source directory lets the files be given by relative names.
        options.cwd = dir / "src";
        const RunResult made = run(argv, options);
        ASSERT_EQ(made.exitCode, 0) << made.out;
        const std::string old = readFile(dir / c.name);

        openOld(old);
        startNew();
        ASSERT_EQ(findHeader(SEARCH_FIRST_LIMIT), 0);
        ASSERT_EQ(readHeader(), 1);
        // Taken before the main header's extended list has been passed; newMainEnd below is taken
        // behind the new one. The comparison at the end makes up for this by adding the two bytes
        // of an empty list.
        const uint32_t mainEnd = oldArchive.tell();
        ASSERT_FALSE(buildMainHeader(true));
        const uint32_t newMainEnd = newArchive.tell();
        int entries = 0;
        while (readNextEntry() == 1) {
            ++entries;
            EXPECT_EQ(currentHeader.hostOs(), c.host);
            // entryDosTime brings both forms to one: a host 0 entry already holds a DOS time, a
            // host 2 entry is converted from Unix seconds.
            EXPECT_EQ(entryDosTime(currentHeader), fileTime) << currentHeader.fileName();
            // Takes the header, its extended list and the packed data together, and so leaves the
            // old archive at the next header for the loop's readNextEntry.
            copyOldEntry();
        }
        writeEndMarker();
        const std::string a = finishNew();
        EXPECT_EQ(entries, 2);
        EXPECT_EQ(a.substr(newMainEnd), old.substr(mainEnd + 2));   // behind the main header's list
        oldArchive.close();

        writeFile(dir / "out.arj", a);   // arj wants an extension
        std::vector<std::string> test = {arj, "t", dir / "out.arj"};
        // The copied entries keep their old modifier bytes, so the original password must still
        // open them although the main header was written anew.
        if (std::string(c.name) == "garbled.arj") test.push_back("-gsecret");
        const RunResult tested = run(test);
        EXPECT_EQ(tested.exitCode, 0) << tested.out;
        EXPECT_NE(tested.out.find("2 file(s)"), std::string::npos) << tested.out;
        // The first letter is left out so that both "Error" and "error" are caught; the same goes
        // for "skipped" below.
        EXPECT_EQ(tested.out.find("rror"), std::string::npos) << tested.out;
        EXPECT_EQ(tested.out.find("kipped"), std::string::npos) << tested.out;
    }
}
