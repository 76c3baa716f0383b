// archive/archive_stream_test.cpp - the archive streams on real files: the chunked copy, the
// stop rule of the packed-data sink, garbling across blocks, and the fatal short read.
#include "archive/archive_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "archive/arj_header.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

class ArchiveStreamTest : public testing::Test {
protected:
    void TearDown() override {
        oldArchive.close();
        newArchive.close();
        setGarblePassword(nullptr);
    }
    // Opens the written archive, closing it first; returns its bytes.
    std::string closeAndRead() {
        newArchive.close();
        return readFile(dir / "new");
    }
    TempDir dir;
};

TEST_F(ArchiveStreamTest, CopyMovesExactlyCountBytesFromBothPositions) {
    const std::string data = randomBytes(3000, 1);
    writeFile(dir / "old", data);
    for (uint32_t count : {0u, 1u, 1024u, 2u * 1024 + 452}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(oldArchive.tryOpen((dir / "old").c_str(), "rb"));
        ASSERT_TRUE(newArchive.tryOpen((dir / "new").c_str(), "wb"));
        oldArchive.seek(7, seekStart);
        newArchive.writeExact("pre", 3);
        copyArchiveBytes(count);
        EXPECT_EQ(oldArchive.tell(), 7 + count);   // nothing read ahead of the count
        EXPECT_EQ(newArchive.tell(), 3 + count);
        oldArchive.close();
        EXPECT_EQ(closeAndRead(), "pre" + data.substr(7, count));
    }
}

TEST_F(ArchiveStreamTest, PackedDataStopsAtTheRecordedSizeAndKeepsCounting) {
    ASSERT_TRUE(newArchive.tryOpen((dir / "new").c_str(), "wb"));
    currentHeader.set8(OFS_FLAGS, 0x10);
    currentHeader.setUnpackedSize(10);
    currentHeader.setPackedSize(0);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Step { uint32_t count; uint32_t packedAfter; };
    const Step steps[] = {
        {4, 4},     // below the size: written
        {0, 4},     // an empty flush writes and counts nothing
        {5, 9},     // still below: written
        {1, 10},    // exactly the size: not written
        {3, 13},    // beyond: only counted
    };
    for (const Step& s : steps) {
        writePacked(bytes, s.count);
        EXPECT_EQ(currentHeader.packedSize(), s.packedAfter);
    }
    EXPECT_EQ(closeAndRead(), std::string("\1\2\3\4\1\2\3\4\5"));

    // A count that would wrap past 2^32 stays at the largest value: the entry is stored, and no
    // later block gets through behind a gap.
    ASSERT_TRUE(newArchive.tryOpen((dir / "new").c_str(), "wb"));
    currentHeader.setUnpackedSize(0xFFFFFFFE);
    currentHeader.setPackedSize(0xFFFFFFFA);
    writePacked(bytes, 9);
    EXPECT_EQ(currentHeader.packedSize(), 0xFFFFFFFFu);
    writePacked(bytes, 9);
    EXPECT_EQ(currentHeader.packedSize(), 0xFFFFFFFFu);
    EXPECT_EQ(closeAndRead(), "");
}

TEST_F(ArchiveStreamTest, GarbleKeyRunsOnAcrossBlocksOfAnEntry) {
    setGarblePassword("abc");
    currentHeader.set8(OFS_FLAGS, 0x10);
    currentHeader.set8(OFS_PASSWORD_MODIFIER, 0x21);
    prepareGarble();
    EXPECT_EQ(currentHeader.flags(), 0x11u);
    const uint8_t key[3] = {'a' + 0x21, 'b' + 0x21, 'c' + 0x21};
    const std::string plain = "7 bytes";
    std::string expected;
    for (size_t i = 0; i < plain.size(); ++i) expected += char(plain[i] ^ key[i % 3]);

    for (const std::vector<size_t>& split : {std::vector<size_t>{7}, {2, 3, 2}, {1, 1, 1, 1, 1, 1, 1}}) {
        prepareGarble();   // each entry starts again at the first key byte
        std::string out = plain;
        size_t at = 0;
        for (size_t n : split) {
            garbleBlock(reinterpret_cast<uint8_t*>(&out[at]), uint32_t(n));
            at += n;
        }
        EXPECT_EQ(out, expected) << split.size() << " blocks";
    }

    // Through the sink: the caller's buffer stays as it was, the archive gets the garbled bytes.
    ASSERT_TRUE(newArchive.tryOpen((dir / "new").c_str(), "wb"));
    prepareGarble();
    currentHeader.setUnpackedSize(100);
    currentHeader.setPackedSize(0);
    const std::string buffer = plain;
    writePacked(reinterpret_cast<const uint8_t*>(buffer.data()), 3);
    writePacked(reinterpret_cast<const uint8_t*>(buffer.data()) + 3, 4);
    EXPECT_EQ(buffer, plain);
    EXPECT_EQ(closeAndRead(), expected);

    // A password modifier wraps modulo 256.
    currentHeader.set8(OFS_PASSWORD_MODIFIER, 0xF0);
    prepareGarble();
    uint8_t one = 0;
    garbleBlock(&one, 1);
    EXPECT_EQ(one, uint8_t('a' + 0xF0));
}

TEST_F(ArchiveStreamTest, WithoutPasswordEntriesStayPlainAndUnflagged) {
    for (const char* password : {static_cast<const char*>(nullptr), ""}) {
        setGarblePassword(password);
        currentHeader.set8(OFS_FLAGS, 0x10);
        prepareGarble();
        EXPECT_EQ(currentHeader.flags(), 0x10u);
        uint8_t bytes[] = {1, 2, 3};
        garbleBlock(bytes, 3);
        EXPECT_EQ(bytes[0] + bytes[1] + bytes[2], 6);
    }
}

TEST_F(ArchiveStreamTest, ShortReadsAreFatalAndFailedOpensSayWhy) {
    writeFile(dir / "old", std::string("\x60", 1));
    const std::string old = dir / "old";
    const std::string missing = dir / "missing";
    errno = 0;
    EXPECT_FALSE(oldArchive.tryOpen(missing.c_str(), "rb"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(oldArchive.isOpen());
    EXPECT_FATAL_STOP({
        ASSERT_TRUE(oldArchive.tryOpen(old.c_str(), "rb"));
        oldArchive.readWord();   // the file ends in the middle of the field
    }, 2, "Can't read file or unexpected end of file");
    EXPECT_FATAL_STOP({
        ASSERT_TRUE(oldArchive.tryOpen(old.c_str(), "rb"));
        char two[2];
        oldArchive.readExact(two, 2);
    }, 2, "Can't read file or unexpected end of file");
}

// Bytes that sit in the buffer fail only when they go out: a flush, a seek, a close. A written
// stream must not take that for success.
TEST_F(ArchiveStreamTest, BufferedWriteFailuresAreFatal) {
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_FATAL_STOP({
        newArchive.tryOpen("/dev/full", "wb");
        newArchive.writeExact("ten bytes.", 10);
        newArchive.flush();
    }, 5, "Can't write file\\. Disk full\\?");
    EXPECT_FATAL_STOP({
        newArchive.tryOpen("/dev/full", "wb");
        newArchive.writeExact("ten bytes.", 10);
        newArchive.seek(0, seekStart);
    }, 5, "Can't write file\\. Disk full\\?");
}

// An archive past 4 GiB (a sparse file): tell, both paths of writeAt, length and truncate keep
// the high bits of the position, and bytes from behind 4 GiB are owed and copied from there.
TEST_F(ArchiveStreamTest, PositionsPast4GiBKeepTheirHighBits) {
    constexpr int64_t far = (int64_t(5) << 30) + 3;   // 5 GiB and a bit
    const std::string big = dir / "big";
    ASSERT_TRUE(newArchive.tryOpen(big.c_str(), "wb"));
    if (!seekStream(newArchive.file, far, seekStart) || writeStream(newArchive.file, "x", 1) != 1 ||
        !flushStream(newArchive.file))
        GTEST_SKIP() << "the file system holds no file past 4 GiB";
    newArchive.seek(far, seekStart);
    EXPECT_EQ(newArchive.tell(), far);
    newArchive.writeExact("header..data", 12);
    newArchive.writeAt(far, "HEADER", 6);   // still in the buffer
    EXPECT_EQ(newArchive.tell(), far + 12);
    newArchive.flush();
    newArchive.writeAt(far + 8, "DATA", 4);   // gone out: a seek there and back
    EXPECT_EQ(newArchive.tell(), far + 12);
    EXPECT_EQ(newArchive.length(), far + 12);
    newArchive.writeExact("cut off", 7);
    newArchive.flush();
    EXPECT_EQ(newArchive.length(), far + 19);
    newArchive.seek(far + 12, seekStart);
#pragma push_macro("truncate")   // the Windows build's test support renames the runtime's truncate
#undef truncate
    newArchive.truncate(far + 12);
#pragma pop_macro("truncate")
    EXPECT_EQ(newArchive.length(), far + 12);
    ASSERT_TRUE(newArchive.close());

    ASSERT_TRUE(oldArchive.tryOpen(big.c_str(), "rb"));
    EXPECT_EQ(oldArchive.length(), far + 12);
    ASSERT_TRUE(newArchive.tryOpen((dir / "new").c_str(), "wb"));
    newArchive.writeExact("pre", 3);
    oweArchiveBytes(far, 6);
    oweArchiveBytes(far + 6, 6);   // follows on: one range
    EXPECT_EQ(newArchive.tell(), 15);
    oldArchive.seek(far, seekStart);
    EXPECT_EQ(oldArchive.tell(), far);
    copyArchiveBytes(6);
    EXPECT_EQ(oldArchive.tell(), far + 6);
    EXPECT_EQ(closeAndRead(), "preHEADER..DATAHEADER");
}

TEST_F(ArchiveStreamTest, WordsAreLowByteFirst) {
    ASSERT_TRUE(newArchive.tryOpen((dir / "new").c_str(), "wb"));
    newArchive.writeWord(0x1EA60);   // only the low 16 bits
    EXPECT_EQ(closeAndRead(), std::string("\x60\xEA", 2));
    ASSERT_TRUE(oldArchive.tryOpen((dir / "new").c_str(), "rb"));
    EXPECT_EQ(oldArchive.readWord(), 0xEA60u);
    EXPECT_EQ(oldArchive.length(), 2u);
}

}  // namespace
