// front/run_driver.h - the run of an archive command (a, f, u; m is a with deleteAfterAdd):
// open or create the archive, copy or replace its old entries, add the new files, commit the
// new archive and delete moved files.
#pragma once

#include <cstdint>

struct FileEntry;

extern int32_t addedCount;        // entries written from disk in this run (replaced or new)
extern int32_t keptCount;         // selected files found in the archive and left unchanged
extern FileEntry* currentEntry;   // the entry being added; null between entries

// The archive command of the parsed command line. Called by main after initDefaults and
// parseCommandLine: builds the CRC table, prints the banner and performs the whole run.
// Returns the exit code of a run without errors (0); every failure ends the process.
int runArchive();

// Writes one entry into the new archive. replacing: the entry takes the place of the old
// entry whose header is the current header. lineFormat: "Adding    %-*s  ",
// "Replacing %-*s  " or "Updating  %-*s  ". Failures are fatal, so it returns true.
bool addFile(FileEntry& entry, bool replacing, const char* lineFormat);

// After a move: deletes the archived files and removes the emptied directories.
void deleteMovedFiles(int32_t count);
