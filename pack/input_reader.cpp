// pack/input_reader.cpp - input reading with CRC, byte count and the sound filter.
#include "pack/input_reader.h"

#include "archive/crc32.h"
#include "front/messages.h"
#include "front/run_settings.h"
#include "platform/platform.h"

uint32_t inputByteCount;

namespace {

constexpr int32_t SOUND_FILE_TYPE = 9;

int inputHandle = -1;
uint8_t filterPrevious;   // the last unfiltered byte the sound filter saw

}  // namespace

void setInputFile(int handle) { inputHandle = handle; }

void resetInputFilter() { filterPrevious = 0; }

void applySoundFilter(uint8_t* buffer, uint32_t count) {
    uint8_t previous = filterPrevious;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = buffer[i];
        buffer[i] = uint8_t(b - previous);
        previous = b;
    }
    filterPrevious = previous;
}

uint32_t readInput(uint8_t* buffer, uint32_t count) {
    const long got = readFile(inputHandle, buffer, count);
    if (got < 0) fatalError(EXIT_FATAL, "Can't read file or unexpected end of file");
    if (got == 0) return 0;
    const uint32_t n = uint32_t(got);
    updateCrc(buffer, n);
    if (settings.fileTypeSwitch == SOUND_FILE_TYPE) applySoundFilter(buffer, n);
    inputByteCount += n;
    return n;
}
