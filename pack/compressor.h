// pack/compressor.h - compresses the open input of one entry at a pack level from 1 to 9.
#pragma once

#include <cstdint>

#include "pack/block_encoder.h"

// Compresses the rest of the input (readInput, after setInputFile) into the current entry of
// newArchive through writePacked; the progress total is the header's unpackedSize. Returns
// when the input is exhausted and the encoder has flushed; a level outside 1-9 is an internal
// error.
void compressFile(int level);

// The same with the connections given: the archive position the entry's data start at, the
// total for the percent display, and the sink of the compressed bytes.
void compressInput(int level, uint32_t archivePosition, uint32_t progressTotal, PackedSink sink);
