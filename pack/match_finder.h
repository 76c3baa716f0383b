// pack/match_finder.h - the sliding window and its hash-chain match search.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "pack/packed_format.h"

struct InputReader;

inline constexpr unsigned REFILL_MARGIN = LONGEST_MATCH + SHORTEST_MATCH + 1;  // 260
inline constexpr unsigned KEY_BITS = 15;
inline constexpr unsigned KEY_SHIFT = 5;        // a key depends on the last three bytes
inline constexpr uint32_t KEY_MASK = (1u << KEY_BITS) - 1;
inline constexpr uint32_t WINDOW_SIZE = 131072; // two halves
inline constexpr uint32_t SLIDE_SIZE = 65536;   // the window slides by its lower half
inline constexpr uint32_t CHAIN_SIZE = 65536;
inline constexpr uint32_t CHAIN_MASK = CHAIN_SIZE - 1;
inline constexpr uint32_t WINDOW_MARGIN = 512;  // reads past the input stay inside
inline constexpr uint32_t MAX_DISTANCE_LIMIT = SLIDE_SIZE - REFILL_MARGIN;   // 65276
inline constexpr unsigned CHAIN_STEPS = 4;      // chain links kept per position
inline constexpr uint32_t FAR_LINK = 0xFFFF;    // a link distance this large is beyond every limit
// Bytes past the end of an entry's input that the search and the last keys may read: what the
// window held there decides between candidates, so an entry compressed away from the run's
// window needs them (InputReader::windowTail).
inline constexpr uint32_t STALE_TAIL = LONGEST_MATCH + 8;
inline constexpr uint32_t HEADS_UNKNOWN = 0xFFFFFFFF;
// Up to this many indexed positions, clearing their keys one by one is cheaper than clearing
// all 32768 heads.
inline constexpr uint32_t CLEAR_BY_KEY_LIMIT = 8192;

static_assert(REFILL_MARGIN == LONGEST_MATCH + SHORTEST_MATCH + 1);
static_assert(MAX_DISTANCE_LIMIT == 65276);
static_assert(STALE_TAIL <= WINDOW_MARGIN);

struct MatchFinder {
    uint8_t window[WINDOW_SIZE + WINDOW_MARGIN]; // zero at first, never cleared between entries
    uint32_t hashHeads[1u << KEY_BITS];   // newest position per key; 0 = none
    // At s & CHAIN_MASK: the distances back from s to the next CHAIN_STEPS positions of its
    // chain, 16 bits each, the nearest in the low bits (see insertPosition).
    uint64_t chainLinks[CHAIN_SIZE];
    uint32_t hashKey;                     // rolling key of the last two bytes fed
    uint32_t curPos;                      // current position in the window
    uint32_t bytesAhead;                  // valid input bytes from curPos on
    bool inputDone;                       // the input reader returned 0
    uint32_t matchPos;                    // start of the best match of the last search
    unsigned pendingLen;                  // a match must be longer than this to count
    uint32_t nextProgressMark;            // position of the parser's next progress report
    // Every head that is not 0 belongs to the key of a position below this one, whose three
    // bytes are still in the window as they were indexed; HEADS_UNKNOWN when that is not known.
    // startWindow then clears those keys alone instead of the whole table (small entries).
    uint32_t headsUsedEnd;
    uint32_t slides;                      // slides so far (compressEntry tells whether one came)
    uint32_t windowBase;                  // offset in the entry's input of window[0]
    // Loaded per entry from the level table.
    unsigned goodLen;                     // when pendingLen reaches this, the budget is quartered
    unsigned niceLen;                     // a match this long ends the search
    unsigned chainLimit;                  // the search budget
    uint32_t maxDistance;                 // -md: no match source further back
};

// Starts an entry.
// IN:  the level parameters are loaded; input is started at the entry's first byte. The
//      window holds what earlier entries left (zeros before the first).
// OUT: hashHeads all 0 (no candidate), headsUsedEnd = HEADS_UNKNOWN, curPos = matchPos = 0, the first part of the input at
//      window[0..bytesAhead), and bytesAhead >= REFILL_MARGIN unless inputDone; hashKey is
//      the key of window[0] and window[1] when bytesAhead != 0.
void startWindow(MatchFinder& mf, InputReader& input);

// Reads more input behind the valid bytes, sliding first when needed.
// IN:  !inputDone; curPos + bytesAhead <= WINDOW_SIZE.
// OUT: when at most REFILL_MARGIN bytes were free at the window's end, the window slid by
//      SLIDE_SIZE (curPos, matchPos, nextProgressMark and the heads lowered by it, heads that
//      fall to 0 or below become 0); then bytesAhead grew by what readInput delivered into the
//      free part, or inputDone is set when it delivered nothing.
void refillWindow(MatchFinder& mf, InputReader& input);

// Makes the reads and slides compressEntry would make on this input, without parsing: the
// window ends as the entry's compression would leave it. Cheap next to compressing, it keeps
// the run's window in step while workers compress the entries.
void replayWindow(MatchFinder& mf, InputReader& input);
// replayWindow a read at a time: replayStart makes the reads of the entry's start, then each
// replayNextRead one more read (and the slide before it), false once the input has ended.
void replayStart(MatchFinder& mf, InputReader& input);
bool replayNextRead(MatchFinder& mf, InputReader& input);

// Starts the parse of a piece of an entry in the middle of its input, as the whole entry's
// parse would stand there but with nothing indexed before it (see pack/split_entry.cpp).
// IN:  input replays a log whose first read holds the bytes from the piece's first position to
//      the end of the input the whole parse would have read by then; curPos: that position in
//      the window as the whole parse lays it out, windowBase the offset of window[0].
// OUT: hashHeads all 0, the bytes in place, the rest as startWindow leaves it at position curPos.
void startWindowAt(MatchFinder& mf, InputReader& input, uint32_t curPos, uint32_t windowBase);

// Indexes position s (its key is completed with window[s + 2]); returns the previous head of
// that key, the first match candidate (0: none).
//
// The chain entry of s holds the distances back to the next four positions of its chain (the
// old head and the three that followed it), so a walk learns four candidates from one load
// instead of waiting for each link in turn. They are the head's distance plus the head's own
// first three, saturated at FAR_LINK. Reading a link, position q - d counts as the end of the
// chain whenever it is 0 or lower, as a stored link to position 0 does: a saturated distance
// reaches further back than maxDistance from any later position, and a slide (which lowers the
// positions but not the distances) turns links into the discarded half into positions of 0 or
// below. So entries need no rebase, and an entry is only used while its position is within
// reach, before position + 65536 takes over its slot.
inline uint32_t insertPosition(MatchFinder& mf, uint32_t s) {
    mf.hashKey = ((mf.hashKey << KEY_SHIFT) ^ mf.window[s + 2]) & KEY_MASK;
    const uint32_t head = mf.hashHeads[mf.hashKey];
    mf.hashHeads[mf.hashKey] = s;
    const uint32_t near = s - head < FAR_LINK ? s - head : FAR_LINK;
    // The head's entry is stale when near is out of reach; then no walk gets past near.
    const uint64_t beyond = mf.chainLinks[head & CHAIN_MASK] << 16;   // its first three, one up
#ifdef __SSE2__
    const __m128i sum = _mm_adds_epu16(_mm_cvtsi64_si128(int64_t(beyond)), _mm_set1_epi16(int16_t(near)));
    mf.chainLinks[s & CHAIN_MASK] = uint64_t(_mm_cvtsi128_si64(sum));
#else
    uint64_t entry = 0;
    for (unsigned k = 0; k < 64; k += 16) {
        const uint32_t d = near + uint32_t(beyond >> k & 0xFFFF);
        entry |= uint64_t(d < FAR_LINK ? d : FAR_LINK) << k;
    }
    mf.chainLinks[s & CHAIN_MASK] = entry;
#endif
    return head;
}

// Asks for the chain head that insertPosition(s + 1) will read, s being the position just
// inserted: the heads table does not fit the first-level cache, and its load would otherwise
// wait at the start of the next step. Also asks for the chain entry that insertPosition(s + 2)
// will extend, found from the head its key has now; on incompressible input that dependent
// load is most of the cost of a step. (Only a hint: an insertion in between may change it.)
inline void prefetchNextHead(const MatchFinder& mf, uint32_t s) {
    const uint32_t nextKey = ((mf.hashKey << KEY_SHIFT) ^ mf.window[s + 3]) & KEY_MASK;
    __builtin_prefetch(&mf.hashHeads[nextKey]);
    const uint32_t afterKey = ((nextKey << KEY_SHIFT) ^ mf.window[s + 4]) & KEY_MASK;
    __builtin_prefetch(&mf.chainLinks[mf.hashHeads[afterKey] & CHAIN_MASK]);
}

// Restarts the key at position s without indexing anything (after a skipped long match).
inline void restartKey(MatchFinder& mf, uint32_t s) {
    mf.hashKey = ((uint32_t(mf.window[s]) << KEY_SHIFT) ^ mf.window[s + 1]) & KEY_MASK;
}

// The search, inline in the parsing loops, which call it at nearly every position.
namespace matchSearch {

static_assert(std::endian::native == std::endian::little, "matchLength counts bytes from the low end");
// The search reads up to LONGEST_MATCH bytes (and 8-byte words) past a position.
static_assert(WINDOW_MARGIN >= LONGEST_MATCH + 8);

inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Leading equal bytes of a and b, which agree on their first two; at most LONGEST_MATCH.
inline unsigned matchLength(const uint8_t* a, const uint8_t* b) {
    unsigned i = 2;
    for (; i + 8 <= LONGEST_MATCH; i += 8) {
        const uint64_t diff = load64(a + i) ^ load64(b + i);
        if (diff != 0) return i + unsigned(std::countr_zero(diff)) / 8;
    }
    while (i < LONGEST_MATCH && a[i] == b[i]) ++i;
    return i;
}

// Four candidates compared with scan at once (see findMatch): bit i of passes is set when
// byte best of candidate i is scan's (test 1), bit LONGER_STRIDE * i of longer when all its
// bytes o..best are.
struct EntryTest {
    unsigned passes;
    unsigned longer;
};
inline constexpr unsigned LONGER_STRIDE = 4;

// The same without vector registers: each candidate's 8 bytes from o on are compared with
// scanWord, scan's, and shifted left by drop = 8 * (o + 7 - best), which leaves bytes o..best
// with byte best on top.
inline EntryTest testEntryWords(uint64_t scanWord, unsigned drop, const uint8_t* const p[CHAIN_STEPS]) {
    constexpr uint64_t TOP_BYTE = uint64_t(1) << 56;   // below it, the top byte agrees
    EntryTest result{0, 0};
    for (unsigned i = 0; i < CHAIN_STEPS; ++i) {
        uint64_t word;
        std::memcpy(&word, p[i], sizeof word);
        const uint64_t diff = (word ^ scanWord) << drop;
        result.passes |= unsigned(diff < TOP_BYTE) << i;
        result.longer |= unsigned(diff == 0) << LONGER_STRIDE * i;
    }
    return result;
}

// scanWord and drop as testEntry takes them.
struct EntryAim {
#ifdef __SSE2__
    __m128i scanWords;   // the word twice
    __m128i drop;
#else
    uint64_t scanWord;
    unsigned drop;
#endif
};

inline EntryAim entryAim(uint64_t scanWord, unsigned drop) {
#ifdef __SSE2__
    return {_mm_set1_epi64x(int64_t(scanWord)), _mm_cvtsi32_si128(int(drop))};
#else
    return {scanWord, drop};
#endif
}

inline EntryTest testEntry(const EntryAim& aim, const uint8_t* const p[CHAIN_STEPS]) {
#ifdef __SSE2__
    // Two candidates per register. Byte compares: the sign of each half is its top byte's,
    // test 1. Sums of each half's bytes (of the differences): 0 when all agree.
    const auto pair = [&](const uint8_t* a, const uint8_t* b) {
        const __m128i words = _mm_castpd_si128(_mm_loadh_pd(
            _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))), reinterpret_cast<const double*>(b)));
        return _mm_sll_epi64(_mm_xor_si128(words, aim.scanWords), aim.drop);
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i d01 = pair(p[0], p[1]);
    const __m128i d23 = pair(p[2], p[3]);
    const unsigned passes = unsigned(_mm_movemask_pd(_mm_castsi128_pd(_mm_cmpeq_epi8(d01, zero)))) |
                            unsigned(_mm_movemask_pd(_mm_castsi128_pd(_mm_cmpeq_epi8(d23, zero)))) << 2;
    // The four sums (at most 2040) as 16-bit words 0, 2, 4, 6; the odd words are 0.
    const __m128i sums = _mm_packs_epi32(_mm_sad_epu8(d01, zero), _mm_sad_epu8(d23, zero));
    const unsigned zeroWords = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(sums, zero)));
    const unsigned longer = zeroWords & 0x1111;   // bit 4i: candidate i's
    return {passes, longer};
#else
    return testEntryWords(aim.scanWord, aim.drop, p);
#endif
}

enum class Budget { perCandidate, perGroup };

// The perGroup budget over a run of n candidates: bit i of m is set when candidate i passes
// test 1 (its byte at best is scan's). Entered with f failures in the current group, the run
// ends groupEnds(GROUP_RUNS[n][m][f]) groups and leaves failuresLeft(...) failures: a group
// ends at its first candidate that passes test 1 or after its fourth failure.
struct GroupRuns {
    uint8_t v[CHAIN_STEPS + 1][16][4];
};
inline constexpr GroupRuns GROUP_RUNS = [] {
    GroupRuns t{};
    for (unsigned n = 0; n <= CHAIN_STEPS; ++n)
        for (unsigned f = 0; f < 4; ++f)
            for (unsigned m = 0; m < 16; ++m) {
                unsigned ends = 0, failures = f;
                for (unsigned i = 0; i < n; ++i) {
                    if ((m >> i & 1) != 0 || ++failures == 4) {
                        ++ends;
                        failures = 0;
                    }
                }
                t.v[n][m][f] = uint8_t(ends << 2 | failures);
            }
    return t;
}();
inline unsigned groupEnds(unsigned run) { return run >> 2; }
inline unsigned failuresLeft(unsigned run) { return run & 3; }

// One search; the two budget rules are the only difference between the levels' searches.
template <Budget rule>
inline unsigned findMatch(MatchFinder& mf, uint32_t candidate) {
    const uint8_t* const window = mf.window;
    const uint64_t* const links = mf.chainLinks;
    const uint8_t* const scan = window + mf.curPos;
    const uint16_t scanStart = load16(scan);
    const unsigned niceLen = mf.niceLen;
    // A candidate at or below limit lies maxDistance or more back. The head is not tested:
    // the caller allows it to be exactly maxDistance back.
    const int32_t limit = int32_t(mf.curPos >= mf.maxDistance ? mf.curPos - mf.maxDistance : 0);
    int budget = int(mf.pendingLen >= mf.goodLen ? mf.chainLimit >> 2 : mf.chainLimit);
    unsigned best = mf.pendingLen;
    uint8_t scanLast = scan[best];   // the byte test 1 compares every candidate against
    unsigned failures = 0;   // perGroup: candidates of the current group that failed test 1
    assert(candidate != 0 && candidate < mf.curPos && budget > 0);
    assert(best < LONGEST_MATCH && best < niceLen);

    // Tests candidate q and charges it to the budget; true ends the search.
    // Invariant: matchPos is the nearest candidate seen whose match has exactly best bytes.
    const auto examine = [&](int32_t q) {
        const uint8_t* const match = window + q;
        bool groupEnds = false;
        if (match[best] == scanLast) {                    // fails most often: test first
            if (load16(match) == scanStart && match[best - 1] == scan[best - 1]) {
                const unsigned len = matchLength(scan, match);
                if (len > best) {                         // strictly: the nearer wins ties
                    mf.matchPos = uint32_t(q);
                    best = len;
                    if (best >= niceLen) return true;
                    scanLast = scan[best];
                }
            }
            groupEnds = true;   // a group ends at its first candidate that passes test 1
        } else {
            groupEnds = ++failures == 4;   // or after its fourth failure
        }
        if constexpr (rule == Budget::perCandidate) {
            return --budget == 0;                          // every candidate costs a unit
        } else {
            if (!groupEnds) return false;
            failures = 0;
            return --budget == 0;   // each later group costs a unit before it starts
        }
    };

    // Charges a run of n candidates none of which is longer than best, m their test-1 bits;
    // true when the budget runs out in the run.
    const auto charge = [&](unsigned n, unsigned m) {
        unsigned used = n;
        if constexpr (rule == Budget::perGroup) {
            const unsigned run = GROUP_RUNS.v[n][m][failures];
            used = groupEnds(run);
            failures = failuresLeft(run);
        }
        budget -= int(used);
        return budget <= 0;
    };

    // A whole chain entry is tested without a branch per candidate: test 1, and whether the
    // candidate can be longer than best, which needs its bytes 0..best equal to scan's. The
    // 8 bytes ending at best tell both (the second exactly while best < 8, a necessary
    // condition beyond): compared with scan's and shifted so that byte best is the top one,
    // test 1 passes when the difference is below 1 << 56 and a longer match needs all 0. Only
    // the rare candidates that pass the second go through examine, with the rest of their entry.
    const uint8_t* shifted = window;   // window + o: the word ending at best starts there
    EntryAim target{};
    const auto aim = [&] {
        const unsigned o = best >= 7 ? best - 7 : 0;
        shifted = window + o;
        target = entryAim(load64(scan + o), 8 * (o + 7 - best));
    };

    // The walk takes the candidates four at a time from the chain entry of the last one; the
    // entry of the next four is loaded before these are tested, so the chain's memory latency
    // is paid once per four candidates. A position at or below limit ends the walk; the
    // distances in an entry never decrease, so when the fourth is in reach all four are.
    int32_t last = int32_t(candidate);
    uint64_t steps = links[candidate & CHAIN_MASK];
    const auto at = [&](unsigned i) { return last - int32_t(steps >> 16 * i & 0xFFFF); };
    // The entry that leaves reach, its fourth out of it: its candidates in reach are tested
    // together too (those out of reach are read at limit instead, and not counted), since
    // how many are in reach is hard to predict.
    const auto finish = [&] {
        const unsigned inReach = unsigned(at(0) > limit) + unsigned(at(1) > limit) + unsigned(at(2) > limit);
        const auto inWindow = [&](unsigned i) { return shifted + (at(i) > limit ? at(i) : limit); };
        const uint8_t* const words[CHAIN_STEPS] = {inWindow(0), inWindow(1), inWindow(2), shifted + limit};
        const EntryTest test = testEntry(target, words);
        const unsigned longer = test.longer & ((1u << LONGER_STRIDE * inReach) - 1);
        if (longer == 0) [[likely]] return best;
        const unsigned first = unsigned(std::countr_zero(longer)) / LONGER_STRIDE;
        if (charge(first, test.passes & ((1u << first) - 1))) return best;
        for (unsigned i = first; i < inReach; ++i)
            if (examine(at(i))) break;
        return best;
    };
    if (examine(last)) return best;
    aim();
    if (at(3) <= limit) return finish();
    for (;;) {
        const int32_t fourth = at(3);
        const uint64_t following = links[uint32_t(fourth) & CHAIN_MASK];
        const uint8_t* const base = shifted + last;
        const uint8_t* const words[CHAIN_STEPS] = {base - (steps & 0xFFFF), base - (steps >> 16 & 0xFFFF),
                                                   base - (steps >> 32 & 0xFFFF), base - (steps >> 48)};
        const EntryTest test = testEntry(target, words);
        if (test.longer == 0) [[likely]] {
            if (charge(CHAIN_STEPS, test.passes)) return best;
        } else {
            const unsigned first = unsigned(std::countr_zero(test.longer)) / LONGER_STRIDE;
            if (charge(first, test.passes & ((1u << first) - 1))) return best;
            for (unsigned i = first; i < CHAIN_STEPS; ++i)
                if (examine(at(i))) return best;
            aim();
        }
        last = fourth;
        steps = following;
        if (at(3) <= limit) return finish();
    }
}

}  // namespace matchSearch

// IN:  candidate != 0 and curPos - candidate <= maxDistance (the caller tested the head).
// OUT: the best length found, at least pendingLen and at most LONGEST_MATCH; matchPos is set
//      when a longer match was found. The caller clamps the length to bytesAhead.
// findMatchFast (levels 1-3) examines at most chainLimit candidates; findMatchLazy (levels
// 4-9) takes candidates in groups of up to four, the first group free and each later one at
// one unit of the budget.
inline unsigned findMatchFast(MatchFinder& mf, uint32_t candidate) {
    return matchSearch::findMatch<matchSearch::Budget::perCandidate>(mf, candidate);
}
inline unsigned findMatchLazy(MatchFinder& mf, uint32_t candidate) {
    return matchSearch::findMatch<matchSearch::Budget::perGroup>(mf, candidate);
}
