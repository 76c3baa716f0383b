// extract/arjj_delete.cpp - deleting entries is an archive rewrite like any of plov's: the old
// archive is read, the entries kept go to ARJTEMP.$nn unchanged, and the commit puts the new
// archive in place. A stop of its own ends d with its code, as arjj's other commands end; the
// fatal path of the shared modules and endRun both abandon the temporary archive (kept with
// -jk), so a failure at any point leaves the archive on disk as it was.
#include "extract/arjj_delete.h"

#include <cerrno>
#include <cstdio>

#include "archive/archive_rewrite.h"
#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/crc32.h"
#include "archive/header_reader.h"
#include "archive/run_values.h"
#include "base/messages.h"
#include "base/terminal_text.h"
#include "extract/entry_names.h"
#include "front/start_up.h"
#include "platform/platform.h"
#include "select/filename.h"

namespace {

RunStop volumeRefused(const char* archive) {
    return runStop(EXIT_USER_ERROR, "%s belongs to a multi-volume archive: d does not change volumes", archive);
}

}  // namespace

int runDelete(const ArjjOptions& options) {
    initDefaults();   // a break or a termination now ends through the fatal path, which cleans up
    bannerPrinter = nullptr;   // arjj has no banner
    const char* const name = options.archiveName.c_str();
    if (options.archiveName.size() >= profile::archiveNameSize)
        return endRun(runStop(EXIT_USER_ERROR, "Archive name too long: %s", name));
    archiveRun = ArchiveRunValues{};
    archiveRun.archiveName = name;   // options outlive the run
    archiveRun.keepBackup = options.keepBackup ? -1 : 0;
    archiveRun.keepTemp = options.keepTemp ? -1 : 0;

    if (!nameExists(name)) return endRun(stopOf(cantOpenFailure(name, ENOENT)));
    const OldArchive old = openOldArchive(name, SEARCH_FIRST_LIMIT);
    if (old.stop) return endRun(old.stop);
    if (old.first < 0) return endRun(runStop(EXIT_NOT_ARCHIVE, "%s is not an ARJ archive", name));
    if (currentHeader.flags() & FLAG_CONTINUES) return endRun(volumeRefused(name));
    if (!archiveReplaceable()) return endRun(runStop(EXIT_WRITE_ERROR, "%s is read-only: nothing deleted", name));
    // A self-extracting stub in front stays.
    if (const RunStop stop = beginRewrite(old.first)) return endRun(stop);
    const int64_t first = old.first;

    std::vector<bool> matched(options.names.size(), false);
    unsigned deleted = 0;
    unsigned kept = 0;
    while (readNextEntry()) {
        pollSignals();
        if (currentHeader.flags() & (FLAG_CONTINUES | FLAG_CONTINUED)) return endRun(volumeRefused(name));
        if (!selectEntry(options.names, currentHeader.fileName(), matched)) {
            copyOldEntry();
            ++kept;
            continue;
        }
        char shown[profile::pathBufferSize];
        copyBounded(shown, sizeof shown, currentHeader.fileName());
        toArchiveSeparators(shown);   // as stored: with '/'
        printShown(stdout, "Deleting   %s\n", shown);
        ++deleted;
        if (skipExtendedHeaders(oldArchive.file) != HeaderStatus::found)
            return endRun(runStop(EXIT_FATAL, "%s", MSG_CANT_READ));
        oldArchive.seek(currentHeader.packedSize(), seekCurrent);
    }
    noteOldArchiveEnd();
    const unsigned unmatched = reportUnmatchedNames(options.names, matched, false, stdout);
    if (deleted == 0) {
        if (const RunStop stop = finishArchive(false)) return endRun(stop);
        printShown(stdout, "Nothing deleted: %s is unchanged\n", name);
        return unmatched ? EXIT_ERRORS_FOUND : EXIT_OK;
    }
    // As arj does, an archive left without entries is deleted, unless the file holds more.
    bool removed = false;
    if (kept == 0) {
        if (const RunStop stop = removeEmptiedArchive(first > 0, removed)) return endRun(stop);
    }
    if (removed) {
        std::printf("%5u entr%s deleted\n", deleted, deleted == 1 ? "y" : "ies");
        printShown(stdout, "%s: no entries left, archive deleted\n", name);
    } else {
        writeEndMarker();
        copyTrailingBytes();
        if (const RunStop stop = finishArchive(true)) return endRun(stop);
        std::printf("%5u entr%s deleted\n", deleted, deleted == 1 ? "y" : "ies");
    }
    const int worst = unmatched ? EXIT_ERRORS_FOUND : EXIT_OK;
    return errorCount > 0 && worstError > worst ? worstError : worst;
}
