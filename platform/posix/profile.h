// profile.h - build profile of the POSIX deliverable plov: every value that differs between
// the deliverables lives here, so that the other platforms build the same source with theirs.
#pragma once

#include <cstdint>

#include "platform/common/profile_kinds.h"

namespace profile {

inline constexpr const char banner[] = "PLOV/POSIX 0.15 alpha, Apr 7 1995\n";
// Host byte of new headers: 2, UNIX. The platform's directory search gives each entry its
// access mode and time as this host stores them (DirEntry::headerMode, headerTime).
inline constexpr uint8_t hostOs = 2;
inline constexpr unsigned pathBufferSize = 256;       // path buffers, terminator included
inline constexpr unsigned switchTextSize = 1024;      // switchText, terminator included
inline constexpr unsigned archiveNameSize = 251;      // archiveName, terminator included
inline constexpr unsigned maxBasicSize = 30 + pathBufferSize + 2048 + 10;
inline constexpr unsigned searchPathSize = 1280;      // merged path of one directory search
inline constexpr unsigned windowReadSize = 131072;    // first read of an entry into the window
inline constexpr bool upperCaseNames = false;         // plov86 and plov386 fold names up
inline constexpr bool framedWindow = true;            // -ti draws the framed progress window
inline constexpr PathRules pathRules = PathRules::posix;
inline constexpr const char programName[] = "plov";   // as messages name this program
inline constexpr const char defaultArjProgram[] = "arjj";
inline constexpr const char defaultArchiveExtension[] = ".arj";
inline constexpr const char switchCharacters[] = "-"; // '/' begins an absolute path here
// Whether a name beginning with '.' is hidden from the file search (the DOS builds: every
// such name); here it is an ordinary file or directory, only "." and ".." are never entries.
inline constexpr bool dotNamesHidden = false;

static_assert(maxBasicSize == 2344);

}  // namespace profile
