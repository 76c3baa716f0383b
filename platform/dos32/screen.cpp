// platform/dos32/screen.cpp - plov386 draws no framed progress window (the profile's
// framedWindow is false): the screen area is never available.
#include "platform/platform.h"

bool openScreenArea(int, int, int, int) { return false; }

bool showScreenArea(const ScreenCell*) { return false; }

bool screenAreaStale() { return false; }

void closeScreenArea() {}

// Bytes of the DOS code page beyond ASCII are not decoded: no window shows them.
size_t screenCharacters(const char* text, char32_t* out, size_t most) {
    size_t count = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0 && count < most; ++p)
        out[count++] = *p < 0x80 ? char32_t(*p) : U'\uFFFD';
    return count;
}
