// tests/support/test_support_common.cpp - the test helpers that are the same on every platform:
// reading a whole file and made-up content.
#include "tests/support/test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

std::string readFile(const std::string& path) {
    // Binary mode keeps line ends as stored. A failed open throws, so a missing file is not taken
    // for an empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file sets failbit on content here, yet str() still returns an empty string.
    content << in.rdbuf();
    return content.str();
}

// The standard fixes mt19937's output, so equal seeds give equal bytes on every platform.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(rng() & 0xFF);
    return bytes;
}

std::string sampleText(size_t size, unsigned seed) {
    static const char* const words[] = {
        "the", "archive", "header", "window", "match", "literal", "distance", "block", "of",
        "and", "compress", "file", "entry", "table", "code", "length", "a", "to", "in", "is"};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += words[rng() % (sizeof words / sizeof *words)];
        text += (rng() % 11 == 0) ? "\n" : " ";
    }
    // The loop can overshoot, so the last word may be cut: "the " at size 2 becomes "th".
    text.resize(size);
    return text;
}

}  // namespace testing_support
