// profile.h - build profile of the Windows NT console deliverable plovnt: every value that
// differs between the deliverables lives here, so that the other platforms build the same
// source with theirs.
#pragma once

#include <cstdint>

#include "platform/common/profile_kinds.h"

namespace profile {

inline constexpr const char banner[] = "PLOV/NT 0.15 alpha, Apr 7 1995\n";
// Host byte of new headers: 20, Windows NT, with the DOS attribute byte and the DOS date-time in
// local time (DirEntry::headerMode, headerTime).
inline constexpr uint8_t hostOs = 20;
inline constexpr unsigned pathBufferSize = 256;       // path buffers, terminator included
inline constexpr unsigned switchTextSize = 1024;      // switchText, terminator included
inline constexpr unsigned archiveNameSize = 251;      // archiveName, terminator included
inline constexpr unsigned maxBasicSize = 30 + pathBufferSize + 2048 + 10;
inline constexpr unsigned searchPathSize = 1280;      // merged path of one directory search
inline constexpr unsigned windowReadSize = 131072;    // first read of an entry into the window
inline constexpr bool upperCaseNames = false;         // plov86 and plov386 fold names up
inline constexpr bool framedWindow = true;            // -ti draws the framed progress window
inline constexpr PathRules pathRules = PathRules::dos;
inline constexpr const char programName[] = "plovnt";   // as messages name this program
inline constexpr const char defaultArjProgram[] = "ARJJ.EXE";
inline constexpr const char defaultArchiveExtension[] = ".ARJ";
inline constexpr const char switchCharacters[] = "-/";
// Whether a name beginning with '.' is hidden from the file search: here the system's hidden
// attribute decides, as for every other name.
inline constexpr bool dotNamesHidden = false;

static_assert(maxBasicSize == 2344);

}  // namespace profile
