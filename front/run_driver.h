// front/run_driver.h - the run of an archive command (a, f, u; m is a with deleteAfterAdd):
// open or create the archive, copy or replace its old entries, add the new files, commit the
// new archive and delete moved files.
#pragma once

#include <cstdint>

extern int32_t addedCount;        // entries written from disk in this run (replaced or new)
extern int32_t keptCount;         // selected files found in the archive and left unchanged

// The archive command of the parsed command line. Called by main after initDefaults and
// parseCommandLine: prints the banner and performs the whole run.
// Returns the exit code of a run without errors (0); every failure ends the process.
int runArchive();

// After a move: deletes the archived files and removes the emptied directories.
void deleteMovedFiles(int32_t count);
