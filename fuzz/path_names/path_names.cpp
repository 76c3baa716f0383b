// fuzz/path_names/path_names.cpp - path names and wildcards on arbitrary bytes: no write past
// a buffer, a bounded merge that agrees with an unbounded one, and no ".." in a resolved
// stored name.
//
// Input: one control byte (bit 0: rules, bits 1-7: buffer size), then two strings separated
// by a NUL byte: the base directory and the name (also used as pattern and text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/wildcard.h"
#include "select/filename.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const PathRules rules = data[0] & 1 ? PathRules::dos : PathRules::posix;
    const size_t outSize = size_t(data[0] >> 1) + 1;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find('\0');
    const std::string base = rest.substr(0, split);
    const std::string name = split == std::string::npos ? "" : rest.substr(split + 1).c_str();

    // Exactly sized heap buffers, so that a write past either is an ASan report.
    std::vector<char> small(outSize);
    std::vector<char> large(base.size() + name.size() + 2);
    const bool fitsSmall = mergePath(small.data(), small.size(), base.c_str(), name.c_str(), rules);
    if (!mergePath(large.data(), large.size(), base.c_str(), name.c_str(), rules)) abort();
    const size_t length = strlen(large.data());
    if (fitsSmall != (length < outSize)) abort();
    if (fitsSmall ? strcmp(small.data(), large.data()) != 0 : small[0] != '\0') abort();

    for (int32_t fullPath = -1; fullPath <= 1; ++fullPath) {
        const char* const stored = trimStoredPath(name.c_str(), fullPath, rules);
        if (stored < name.c_str() || stored > name.c_str() + name.size()) abort();
        // The stored form: in the buffer or in name, and by default never with a "..".
        std::vector<char> resolved(name.size() + 1);
        const char* const form = storedPathOf(name.c_str(), fullPath, resolved.data(), resolved.size(), rules);
        const bool inName = form >= name.c_str() && form <= name.c_str() + name.size();
        const bool inBuffer = form >= resolved.data() && form < resolved.data() + resolved.size();
        if (!inName && !inBuffer) abort();
        if (fullPath == 0 && inBuffer) {
            for (const char* p = form; *p; ++p)
                if ((p == form || isSeparator(p[-1], rules)) && isComponent(p, "..", rules)) abort();
        }
    }
    const char* const shown = shortenPath(name.c_str(), small.data(), small.size(), outSize, rules);
    if (shown != name.c_str() && strlen(shown) >= outSize) abort();
    if (nameStart(name.c_str(), rules) < name.c_str()) abort();
    (void)extensionOf(name.c_str(), rules);

    const int result = matchWildcard(base.c_str(), name.c_str());
    if (result < matchNo || result > matchStop) abort();
    (void)matchFileName(base.c_str(), name.c_str());
    (void)patternKind(base.c_str(), rules);
    return 0;
}
