// extract/decode.h - decoding of ARJ entry data: stored (method 0), the Huffman block format of
// methods 1 to 3 with a history of 65536 bytes (every distance the format can code), and the
// block-less method 4. The data must already be ungarbled; the sound filter of file type 9 is
// undone by the caller on the decoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// True for the methods 0 to 4.
bool isKnownMethod(int method);

// Decodes the packed data of one entry into out, which holds exactly originalSize bytes.
// False for an unknown method and for bad or short data (out then holds garbage). Never reads
// packed beyond packedSize bytes nor writes out beyond originalSize bytes. A stored entry
// (method 0) must have packedSize equal to originalSize.
bool decodeEntryData(int method, const uint8_t* packed, size_t packedSize, uint8_t* out,
                     size_t originalSize);

// Streaming form, for entries of any size: packed bytes are pulled through readPacked and the
// decoded bytes pushed through writeDecoded, in pieces of at most a few hundred kilobytes.
// readPacked places up to size bytes in buffer and returns their count, 0 at the end of the
// entry's data. writeDecoded takes the next decoded bytes and returns false to stop the run.
using PackedReader = size_t (*)(void* context, uint8_t* buffer, size_t size);
using DecodedWriter = bool (*)(void* context, const uint8_t* bytes, size_t size);

enum class DecodeStatus {
    ok,        // exactly originalSize bytes were written
    badData,   // unknown method, bad or short data; some bytes may have been written
    stopped,   // writeDecoded returned false
};

DecodeStatus decodeEntryStream(int method, uint32_t originalSize, PackedReader readPacked,
                               DecodedWriter writeDecoded, void* context);
