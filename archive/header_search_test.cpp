// archive/header_search_test.cpp - the header search against a plain byte-by-byte reading of
// its rule, on files crowded with false candidates, so that a block lying across the end of a
// piece the search has read, or a candidate cut by the end of the file, is judged as any other.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive/header_reader.h"
#include "platform/platform.h"
#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;
namespace ab = arj_format;

struct Expected {
    int64_t position = -1;
    HeaderStatus failure = HeaderStatus::found;
};

// The rule, one position after the other: the first p from start on, below min(limit, length
// - 2), holding 0x60 0xEA and a block that checks. A candidate whose block runs past the end
// ends the search, or is passed over and remembered.
Expected searchByTheRule(const std::string& s, int64_t start, int64_t limit, CutCandidate cut) {
    Expected e;
    const int64_t length = int64_t(s.size());
    const int64_t end = std::min<int64_t>(limit, length - 2);
    for (int64_t p = start; p < end; ++p) {
        if (uint8_t(s[p]) != 0x60 || uint8_t(s[p + 1]) != 0xEA) continue;
        int64_t block = 4;
        unsigned size = 0;
        if (p + 4 <= length) {
            size = ab::get16(s, size_t(p + 2));
            if (size > profile::maxBasicSize) continue;
            if (size != 0) block += size + 4;
        }
        if (p + block > length) {
            e.failure = HeaderStatus::truncated;
            if (cut == CutCandidate::endsSearch) return e;
            continue;
        }
        if (size != 0 && checkBasicHeader(reinterpret_cast<const uint8_t*>(s.data() + p)) != HeaderStatus::found)
            continue;
        e.position = p;
        e.failure = HeaderStatus::found;
        return e;
    }
    return e;
}

// Bytes full of false candidates of every kind, with a real block or end marker here and there.
std::string crowdedBytes(std::mt19937& random, size_t length) {
    std::string s;
    while (s.size() < length) {
        switch (random() % 8) {
        case 0: {   // a size that is too large
            s += std::string("\x60\xEA", 2);
            ab::put16(s, profile::maxBasicSize + 1 + random() % 100);
            break;
        }
        case 1: {   // a size within the limit, bytes that do not check
            s += std::string("\x60\xEA", 2);
            ab::put16(s, random() % (profile::maxBasicSize + 1));
            break;
        }
        case 2: s += std::string("\x60\x60\xEA", 3); break;
        case 3:
            if (random() % 40 == 0) {
                ab::Block b;
                b.name = "found" + std::to_string(random() % 1000);
                b.comment = std::string(random() % 2200, 'c');
                s += ab::blockOf(b);
            }
            break;
        case 4:
            if (random() % 60 == 0) s += ab::endMarker();
            break;
        default: {
            const size_t n = random() % 600;
            for (size_t i = 0; i < n; ++i) s += char(random() % 3 == 0 ? 0x60 : random());
        }
        }
    }
    s.resize(length);
    return s;
}

TEST(HeaderSearch, FindsWhatTheByteByByteRuleFinds) {
    TempDir dir;
    const std::string path = dir / "a";
    HeaderRecord header;
    std::mt19937 random(14);
    for (int round = 0; round < 300; ++round) {
        const size_t length = round < 20 ? size_t(round) : 1 + random() % 220000;
        const std::string bytes = crowdedBytes(random, length);
        writeFile(path, bytes);
        PlatformStream* stream = openStream(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        for (int probe = 0; probe < 4; ++probe) {
            const int64_t start = probe == 0 || length == 0 ? 0 : int64_t(random() % length);
            const int64_t limit = probe % 2 ? SEARCH_FIRST_LIMIT : SEARCH_UNLIMITED;
            for (const CutCandidate cut : {CutCandidate::endsSearch, CutCandidate::isNoHeader}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", length " + std::to_string(length) +
                             ", start " + std::to_string(start) + ", limit " + std::to_string(limit) +
                             (cut == CutCandidate::endsSearch ? ", cut ends" : ", cut passed over"));
                const Expected expected = searchByTheRule(bytes, start, limit, cut);
                ASSERT_TRUE(seekStream(stream, start, seekStart));
                HeaderStatus failure;
                const int64_t found = searchHeader(stream, limit, header, failure, cut);
                ASSERT_EQ(found, expected.position);
                ASSERT_EQ(failure, expected.failure);
                if (found < 0) continue;
                ASSERT_EQ(tellStream(stream), found);
                const size_t size = header.basicSize();
                const size_t block = size == 0 ? 4 : size + 8;
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(header.bytes), block),
                          bytes.substr(size_t(found), block));
            }
        }
        closeStream(stream);
    }
}

// Behind 4 GiB (a sparse file): the search started there finds the block there, the block read
// keeps the high bits of its positions, and a -jr reading searches on past junk to the next
// entry and to the end marker.
TEST(HeaderSearch, BlocksPast4GiBAreFoundWhereTheyStand) {
    TempDir dir;
    const std::string path = dir / "big";
    constexpr int64_t far = (int64_t(4) << 30) + 1000;
    ab::Block first, second;
    first.name = "first";
    first.packedSize = first.unpackedSize = 3;
    second.name = "second";
    const std::string junk = std::string("\x60\xEA\xFF\xFFjunk\x60\xEA\x10\x00", 12);
    const std::string firstBlock = ab::blockOf(first);
    const std::string bytes = junk + firstBlock + "abc" + junk + ab::blockOf(second) + ab::endMarker();
    PlatformStream* out = openStream(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const bool written = seekStream(out, far, seekStart) && writeStream(out, bytes.data(), bytes.size()) == bytes.size();
    const bool closed = closeStream(out);
    if (!written) GTEST_SKIP() << "the file system holds no file past 4 GiB";
    ASSERT_TRUE(closed);

    PlatformStream* stream = openStream(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    HeaderRecord header;
    HeaderStatus failure;
    ASSERT_TRUE(seekStream(stream, far - 100, seekStart));
    EXPECT_EQ(searchHeader(stream, SEARCH_FIRST_LIMIT, header, failure), -1);
    ASSERT_TRUE(seekStream(stream, far - 100, seekStart));
    const int64_t firstAt = far + int64_t(junk.size());
    ASSERT_EQ(searchHeader(stream, SEARCH_UNLIMITED, header, failure), firstAt);
    ASSERT_EQ(readHeaderBlock(stream, header), HeaderStatus::found);
    EXPECT_EQ(header.oldHeaderPos, firstAt);
    EXPECT_EQ(header.oldExtPos, firstAt + int64_t(firstBlock.size()) - 2);
    EXPECT_EQ(tellStream(stream), header.oldExtPos);
    ASSERT_EQ(skipExtendedHeaders(stream), HeaderStatus::found);
    ASSERT_TRUE(seekStream(stream, header.packedSize(), seekCurrent));
    ASSERT_EQ(readEntryHeader(stream, header, -1), HeaderStatus::found);
    EXPECT_STREQ(header.fileName(), "second");
    EXPECT_EQ(header.oldHeaderPos, firstAt + int64_t(firstBlock.size() + 3 + junk.size()));
    ASSERT_EQ(skipExtendedHeaders(stream), HeaderStatus::found);
    EXPECT_EQ(readEntryHeader(stream, header, 1), HeaderStatus::endMarker);
    closeStream(stream);
}

}  // namespace
