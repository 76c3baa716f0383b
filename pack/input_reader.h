// pack/input_reader.h - the one reader every byte of an added file passes through: it keeps
// the entry's CRC-32 and byte count and applies the -t9 sound filter.
//
// Hand-off: the run driver opens the file (text mode for -t1, which the platform read
// emulates), calls setInputFile with its handle, sets inputByteCount to 0 and calls
// resetInputFilter; crcValue is set to all ones before the first read of a pass. The handle
// stays the driver's: it closes the file after the entry is finished. A stored fallback that
// rewinds the file does the same resets and reads on through readInput.
#pragma once

#include <cstdint>

extern uint32_t inputByteCount;   // bytes delivered for the current entry, after text conversion

void setInputFile(int handle);

// Up to count bytes into buffer; 0 at the end of the input. The CRC covers the bytes as read,
// the buffer receives them filtered. A failed read is fatal (exit code 2).
uint32_t readInput(uint8_t* buffer, uint32_t count);

void resetInputFilter();

// In place: each byte becomes its difference to the unfiltered byte before it (modulo 256),
// carried on from one call to the next. An extractor adds it back.
void applySoundFilter(uint8_t* buffer, uint32_t count);
