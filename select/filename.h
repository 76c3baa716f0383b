// select/filename.h - operations on path names shared by the whole program: the name part and
// the extension, joining a name to the base directory, the stored and the shortened forms,
// bounded copies, and the test whether an argument names a directory.
//
// Every operation works on NUL-terminated byte strings, in place or into a buffer the caller
// supplies; none changes the case of letters. Two sets of path rules exist, chosen by the
// `rules` argument (default: the build profile's):
//
//   rules   separators   drive prefix               root marker            inserted separator
//   dos     \  /  :      any byte + ':' at start    '\' after the drive    '\'
//   posix   \  /         none (':' is ordinary)     leading '/' or '\'     '/'
#pragma once

#include <cstddef>
#include <cstdint>

#include "profile.h"

using profile::PathRules;

// Size of the fixed path buffers of the selection code, terminator included.
inline constexpr size_t pathBufferSize = profile::pathBufferSize;

bool isSeparator(char c, PathRules rules = profile::pathRules);

// The separator inserted after a directory: '\' (dos) or '/' (posix).
inline char insertedSeparator(PathRules rules = profile::pathRules) {
    return rules == PathRules::dos ? '\\' : '/';
}

// Length of the drive prefix at the start of path: 2 or 0 (always 0 under the posix rules).
size_t drivePrefixLength(const char* path, PathRules rules = profile::pathRules);

// Just after the last separator; path itself when there is none.
const char* nameStart(const char* path, PathRules rules = profile::pathRules);
char* nameStart(char* path, PathRules rules = profile::pathRules);

// Just after the first dot of the name part; a shared empty string when it has no dot.
const char* extensionOf(const char* path, PathRules rules = profile::pathRules);

// Ends path at the first dot of its name part; no change when there is none.
void stripExtension(char* path, PathRules rules = profile::pathRules);

// stripExtension, then appends ext (with its dot) into the buffer of size bytes. When the
// result would not fit, path is left unchanged and the answer is false.
bool replaceExtension(char* path, size_t size, const char* ext,
                      PathRules rules = profile::pathRules);

// True when text begins with the component word ("." or ".."): its bytes, then a separator
// or the end. So "..\x" begins with "..", while "..." and "..x" are ordinary components.
bool isComponent(const char* text, const char* word, PathRules rules = profile::pathRules);

// Joins name to the base directory with "." and ".." of name resolved, into out (outSize
// bytes; out must not overlap base or name). With an empty base, name is copied unchanged.
// ".." never removes the drive prefix or the root marker, and one that climbs above what
// base contributed stays in the result. A trailing '\' or '/' is dropped, except a root.
// A result that does not fit in outSize bytes is never written in part: out is then the
// empty string and the answer is false, and the caller reports the name as too long.
[[nodiscard]] bool mergePath(char* out, size_t outSize, const char* base, const char* name,
                             PathRules rules = profile::pathRules);

// Where the form of name that goes into an archive header begins, by fullPath (-jf):
// negative: the whole name; 1: after the drive prefix (the root and leading ".." are kept);
// otherwise: after the drive prefix, every leading root marker and every leading "..".
const char* trimStoredPath(const char* name, int32_t fullPath,
                           PathRules rules = profile::pathRules);

// The stored form of name: trimStoredPath, and when a ".." component is left in it, that form
// with its "." and ".." resolved by the text alone, written into buffer (size bytes), and
// trimmed once more (so src/sub/../../x/f.txt is stored as x/f.txt, and a/../../f.txt as
// f.txt, as ../f.txt is). A name without ".." comes back as trimStoredPath gives it.
const char* storedPathOf(const char* name, int32_t fullPath, char* buffer, size_t size,
                         PathRules rules = profile::pathRules);

// path itself when it is at most width bytes; otherwise out (outSize bytes) holding the drive
// prefix and root of path, "...", and the tail of path from the first separator within its
// last bytes, so that the whole is at most width bytes long ("\..." when no separator lies
// there). out holds at most outSize - 1 bytes.
const char* shortenPath(const char* path, char* out, size_t outSize, size_t width,
                        PathRules rules = profile::pathRules);

// Copy and append that never write past dst[size - 1] and always end dst with NUL (size at
// least 1). Both truncate silently; the answer tells whether all of src fitted.
bool copyBounded(char* dst, size_t size, const char* src);
bool appendBounded(char* dst, size_t size, const char* src);

// When the file `name` (which ends in an extension beginning at `extension`) does not exist
// and the same name with the extension in another letter case does (NAME.ARJ for NAME.arj),
// puts that spelling of the extension in place.
void takeExtensionInAnyCase(char* name, char* extension);

// True when name holds none of "?*[]" and the platform's directory search (mask 0x3F)
// reports the directory attribute for the first entry it finds for name.
bool isDirectoryName(const char* name);
