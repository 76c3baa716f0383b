// archive/arj_header.cpp - the ARJ headers of a run: the first-header search, reading and
// checking old headers under the -jr rules, building main and local headers, the patch of
// sizes and CRC after an entry's data (with the fall-back to storing), and the end marker.
#include "archive/arj_header.h"

#include <cstring>

#include "platform/platform.h"

HeaderRecord currentHeader;

char* HeaderRecord::comment() { return fileName() + strlen(fileName()) + 1; }
const char* HeaderRecord::comment() const { return fileName() + strlen(fileName()) + 1; }

uint32_t entryDosTime(const HeaderRecord& header) {
    if (header.hostOs() == HOST_UNIX) return toDosTime(int64_t(header.fileTime()));
    return header.fileTime();
}
