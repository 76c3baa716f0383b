// archive/header_record.cpp - the current header record and the readings shared by the
// archiver and the extractor.
#include "archive/header_record.h"

#include <cstring>

#include "platform/platform.h"

HeaderRecord currentHeader;

char* HeaderRecord::comment() {
    char* name = fileName();
    // The scan is bounded by the end of bytes, so a name without its zero cannot lead strnlen out
    // of the buffer.
    return name + strnlen(name, size_t(bytes + sizeof bytes - 1 - reinterpret_cast<uint8_t*>(name))) + 1;
}

// The non-const overload only reads the record, so dropping const here modifies nothing.
const char* HeaderRecord::comment() const { return const_cast<HeaderRecord*>(this)->comment(); }

uint32_t entryDosTime(const HeaderRecord& header) {
    // Other hosts' times are returned unconverted, as already being DOS date-times.
    if (header.hostOs() == HOST_UNIX) return toDosTime(int64_t(header.fileTime()));
    return header.fileTime();
}

void toArchiveSeparators(char* name) {
    for (; *name != '\0'; ++name)
        if (*name == '\\') *name = '/';
}

void toHostSeparators(char* name) {
    for (; *name != '\0'; ++name)
        if (*name == '/') *name = '\\';
}
