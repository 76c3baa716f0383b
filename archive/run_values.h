// archive/run_values.h - the values of a run that the archive layer reads: given once, before
// the archive is opened, by the program that runs the rewrite (the archiver's driver from its
// switches, the extractor's d command from its options).
#pragma once

#include <cstdint>

struct ArchiveRunValues {
    const char* archiveName = "";          // the archive as named, with its extension
    const char* commentFile = nullptr;     // -z: the archive comment's file; null: none
    const char* workDirectory = nullptr;   // -w, ending in a separator; null: beside the archive
    int32_t archiveTime = 0;               // -s: 0 now, 1 the old archive's time, -1 the newest entry's
    int32_t keepBackup = 0;                // -k: the old archive stays as ".BAK"
    int32_t keepTemp = 0;                  // -jk: an abandoned temporary archive is kept
    int32_t ignoreReadOnly = 0;            // -ha: read-only files are replaced and deleted too
    int32_t recover = 0;                   // -jr: damaged old archives are searched (see readEntryHeader)
};

inline ArchiveRunValues archiveRun;
