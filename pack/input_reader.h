// pack/input_reader.h - the one reader every byte of an added file passes through: it keeps
// the entry's CRC-32 and byte count and applies the -t9 sound filter.
//
// Hand-off: the caller opens the file (text mode for -t1, which the platform read emulates)
// and calls startInput with its handle, which also starts the count, the CRC and the filter.
// The handle stays the caller's: it closes the file after the entry is finished. A stored
// fallback that rewinds the file calls startInput again and reads on through readInput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes one entry's reads delivered (filtered as the window saw them) and the size of each
// read, in order: what a worker thread compresses instead of reading the file itself.
struct ReadLog {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> reads;
};

struct InputReader {
    int handle = -1;
    uint32_t byteCount = 0;         // bytes delivered for the current entry, after text conversion
    uint32_t crcAccumulator = 0xFFFFFFFF;   // over the bytes as read, before the filter
    uint8_t filterPrevious = 0;     // the last unfiltered byte the sound filter saw
    // At most this many bytes are delivered for an entry, however long the file grows while
    // it is read: the format's 32-bit sizes, or the memory a read ahead may hold.
    uint32_t limit = UINT32_MAX;
    // The errno of a read that failed: the input ended there, and the entry is not to be kept.
    // Reads after it deliver nothing. startInput clears it.
    int failure = 0;
    bool soundFilter = false;       // -t9: deliver each byte as its difference to the one before
    ReadLog* record = nullptr;      // non-null: every read is also appended here
    // Non-null: the reads come from this log instead of the file, one logged read per call
    // (no CRC, no filter: the log holds the bytes as delivered the first time).
    const ReadLog* replay = nullptr;
    size_t replayRead = 0;          // next read of the log
    size_t replayOffset = 0;        // its first byte
    // Non-null: the window bytes just past the end of the input, as the run's earlier entries
    // left them (STALE_TAIL bytes). The match finder puts them in place when the input ends.
    const uint8_t* windowTail = nullptr;
};

// Starts an entry's input (or starts it again after a rewind): count, CRC and filter.
void startInput(InputReader& input, int handle);

// Starts an entry's input from a log of earlier reads, with the window tail to put in place
// at its end (see InputReader::windowTail).
void startReplay(InputReader& input, const ReadLog& log, const uint8_t* windowTail);

// Up to count bytes into buffer; 0 at the end of the input, at the limit, or after a failed
// read (input.failure then tells why). The CRC covers the bytes as read, the buffer receives
// them filtered.
uint32_t readInput(InputReader& input, uint8_t* buffer, uint32_t count);

// The CRC-32 of the bytes read since startInput.
inline uint32_t inputCrc(const InputReader& input) { return ~input.crcAccumulator; }

// In place: each byte becomes its difference to the unfiltered byte before it (modulo 256),
// carried on from one call to the next in previous (0 at the start of an entry). An extractor
// adds it back.
void applySoundFilter(uint8_t& previous, uint8_t* buffer, uint32_t count);
