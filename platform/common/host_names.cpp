// platform/common/host_names.cpp - name helpers that more than one deliverable's services use.
#include "platform/common/host_names.h"

#include <cctype>
#include <cstring>

namespace host_names {

bool copyPath(const std::string& path, char* out, size_t size) {
    // The + 1 counts the terminator, so a path of 12 characters needs a size of 13; on false, out
    // is left untouched.
    if (path.size() + 1 > size) return false;
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool hasDirectory(const char* name) {
    return strchr(name, '\\') != nullptr || strchr(name, '/') != nullptr || strchr(name, ':') != nullptr;
}

bool sameLetters(const char* a, const char* b, size_t n) {
    // No terminator is looked for, so callers check lengths first; the casts keep bytes above 127
    // from reaching toupper as negative values.
    for (size_t i = 0; i < n; ++i)
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool isDeviceName(const char* name) {
    const char* dot = strchr(name, '.');
    // The stem ends at the first dot: "nul.tar.gz" has 3 characters and matches, "console" has 7
    // and does not.
    const size_t stem = dot ? size_t(dot - name) : strlen(name);
    static const char* const plain[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : plain)
        if (stem == 3 && sameLetters(name, device, 3)) return true;
    // Testing the length first makes name[3] part of the stem; COM0 fails on its digit, COM10 on
    // its length of 5.
    return stem == 4 && (sameLetters(name, "COM", 3) || sameLetters(name, "LPT", 3)) && name[3] >= '1' && name[3] <= '9';
}

}  // namespace host_names
