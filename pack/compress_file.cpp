// pack/compress_file.cpp - the engine connected to the archive: the entry's data go to
// newArchive through writePacked, and the percent display counts against the header's size.
#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "pack/compressor.h"

void compressFile(int level) {
    compressInput(level, newArchive.tell(), currentHeader.unpackedSize(), writePacked);
}
