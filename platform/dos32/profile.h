// profile.h - build profile of the DOS protected-mode deliverable plov386 (a 32-bit program
// behind our DOS extender, platform/dos32/loader): every value that differs between the
// deliverables lives here, so that the other platforms build the same source with theirs.
#pragma once

#include <cstdint>

#include "platform/common/profile_kinds.h"

namespace profile {

inline constexpr const char banner[] = "PLOV-386p 0.15 alpha, Apr 7 1995\n";
// Host byte of new headers: 0, MS-DOS, with the DOS attribute byte and the DOS date-time in
// local time (DirEntry::headerMode, headerTime).
inline constexpr uint8_t hostOs = 0;
inline constexpr unsigned pathBufferSize = 128;       // path buffers, terminator included
inline constexpr unsigned switchTextSize = 128;       // switchText, terminator included
inline constexpr unsigned archiveNameSize = 123;      // archiveName, terminator included
inline constexpr unsigned maxBasicSize = 30 + pathBufferSize + 2048 + 10;
inline constexpr unsigned searchPathSize = 384;       // merged path of one directory search
inline constexpr unsigned windowReadSize = 131072;    // first read of an entry into the window
inline constexpr bool upperCaseNames = true;          // plov86 and plov386 fold names up
inline constexpr bool framedWindow = false;           // -ti draws no window here
inline constexpr PathRules pathRules = PathRules::dos;
inline constexpr const char programName[] = "plov386";   // as messages name this program
inline constexpr const char defaultArjProgram[] = "ARJJ.EXE";
inline constexpr const char defaultArchiveExtension[] = ".ARJ";
inline constexpr const char switchCharacters[] = "-/";
// Whether a name beginning with '.' is hidden from the file search: on DOS every such name
// ("." and ".." and whatever else a disk holds).
inline constexpr bool dotNamesHidden = true;

static_assert(maxBasicSize == 2216);

}  // namespace profile
