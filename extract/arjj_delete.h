// extract/arjj_delete.h - arjj's d command: entries deleted through the archiver's own rewrite.
#pragma once

#include "extract/arjj_options.h"

// Deletes the entries that options.names select. The archive is rewritten through a temporary
// archive that takes its place in one rename (the old one kept as NAME.BAK with -k); the entries
// kept are copied byte for byte. Every failure leaves the archive as it was: a fatal stop exits
// inside. Returns the exit code: 0, or 1 when a NAME matched nothing.
int runDelete(const ArjjOptions& options);
