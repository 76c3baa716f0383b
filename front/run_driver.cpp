// front/run_driver.cpp - the spine of an archive run.
//
// The archive is never changed in place: the run writes a complete new archive into a
// temporary file and lets it take the archive's place at the end. In order:
//   open or create   the old archive is opened and its first header searched (bytes in front
//                    of it, a self-extracting stub for example, are carried over), or a new
//                    main header is built;
//   scan             every old entry is copied unchanged or replaced by the selected file of
//                    the same stored name, by the command and the time stamps;
//   new files        a and u add the selected files that were not in the archive;
//   ending           count line, end marker, commit, then (m) the deletion of moved files
//                    and finally the error stop when non-fatal errors were reported.
// Every failure ends the run through fatalError, which abandons the temporary archive, so a
// run either commits a complete archive or leaves the one on disk as it was.
#include "front/run_driver.h"

#include <cstdio>

#include "archive/archive_rewrite.h"
#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/crc32.h"
#include "front/messages.h"
#include "front/progress.h"
#include "front/run_settings.h"
#include "pack/compressor.h"
#include "pack/input_reader.h"
#include "platform/platform.h"
#include "select/file_list.h"
#include "select/filename.h"

int32_t addedCount = 0;
int32_t keptCount = 0;
FileEntry* currentEntry = nullptr;

namespace {

constexpr const char* ADDING_FORMAT = "Adding    %-*s  ";
constexpr const char* REPLACING_FORMAT = "Replacing %-*s  ";
constexpr const char* UPDATING_FORMAT = "Updating  %-*s  ";

constexpr uint8_t NOT_A_FILE = ATTR_VOLUME_LABEL | ATTR_DIRECTORY;
constexpr uint8_t HANDLED = statusArchived | statusKept | statusFailed;

// Opens the old archive and copies what stands in front of its main header, or starts a new
// archive. Returns whether an old archive exists.
bool openOrCreate() {
    if (!nameExists(settings.archiveName)) {
        std::printf("Creating archive  : %s\n", settings.archiveName);
        createTempArchive();
        buildMainHeader(false);
        return false;
    }
    oldArchive.open(settings.archiveName, "rb");
    const int64_t first = findHeader(settings.recover > 0 ? SEARCH_UNLIMITED : SEARCH_FIRST_LIMIT);
    if (first < 0) fatalError(EXIT_NOT_ARCHIVE, "%s is not an ARJ archive\n", settings.archiveName);
    std::printf("Updating archive  : %s\n", settings.archiveName);
    createTempArchive();
    if (first > 0) {
        oldArchive.seek(0, seekStart);
        copyArchiveBytes(uint32_t(first));
    }
    if (readHeader() == 0) fatalError(EXIT_FATAL, "Can't read file or unexpected end of file");
    buildMainHeader(true);
    return true;
}

// Copies or replaces each entry of the old archive.
void scanOldEntries() {
    while (readNextEntry()) {
        pollSignals();
        FileEntry* entry = findByStoredName(selection, currentHeader.fileName());
        if (entry == nullptr) {
            copyOldEntry();
            continue;
        }
        // An entry written on a Unix host holds a Unix time: compare the moment it stands for.
        const bool newer = entry->dosTime() > entryDosTime(currentHeader);
        const char* format = nullptr;
        if (settings.command == 'a') {
            format = REPLACING_FORMAT;
        } else if (settings.skipTimeCheck != 0 || newer) {
            format = UPDATING_FORMAT;
        }
        if (format == nullptr) {
            copyOldEntry();
            entry->status |= statusKept;
            ++keptCount;
        } else if (addFile(*entry, true, format)) {
            skipOldData();
            entry->status |= statusArchived;
            ++addedCount;
        } else {
            copyOldEntry();
            entry->status |= statusFailed;
        }
    }
}

// a and u: the selected files not met among the old entries.
void addNewFiles() {
    for (FileEntry* entry = selection.head; entry != nullptr; entry = entry->next) {
        if ((entry->status & HANDLED) != 0) continue;
        pollSignals();
        if (addFile(*entry, false, ADDING_FORMAT)) {
            entry->status |= statusArchived;
            ++addedCount;
        } else {
            entry->status |= statusFailed;
        }
    }
}

void addLabel() {
    char drive = settings.labelDrive;
    // '?' means the drive of the base directory when it names one, else the current drive.
    if (drive == '?' && drivePrefixLength(settings.baseDirectory) != 0)
        drive = settings.baseDirectory[0];
    addVolumeLabel(drive);
}

}  // namespace

bool addFile(FileEntry& entry, bool replacing, const char* lineFormat) {
    currentEntry = &entry;
    showEntryLine(lineFormat, displayName(entry));
    inputByteCount = 0;
    bool changed = false;
    if ((entry.attributes & NOT_A_FILE) != 0) {
        buildFileHeader(entry, replacing);
    } else {
        const char* name = fullName(entry);
        const bool textMode = settings.fileTypeSwitch == 1;
        const int handle = openFileForReading(name, textMode);
        if (handle < 0) fatalError(EXIT_CANT_OPEN, "Can't open %s", name);
        FileStamp opened;
        const bool stamped = stampOfOpenFile(handle, opened);
        setInputFile(handle);
        resetInputFilter();
        startPercent();
        buildFileHeader(entry, replacing);
        if (settings.packLevel != 0 && !settings.storeList.matches(fullName(entry))) {
            crcValue = 0xFFFFFFFF;
            compressFile(settings.packLevel);
        }
        finishEntry(handle);
        // A file written to while it was read is archived as it was read: a torn copy, perhaps,
        // so the run must not end as if all were well. (Text mode reads fewer bytes than the
        // file holds: there only the file itself tells.)
        FileStamp now;
        changed = stamped && stampOfOpenFile(handle, now) &&
                  (now.size != opened.size || now.modified != opened.modified ||
                   (!textMode && int64_t(inputByteCount) != opened.size));
        closeFile(handle);
        entry.stamp = stamped ? opened : FileStamp{};   // what a move may delete
    }
    finishEntryDisplay();
    if (changed) reportError(EXIT_ERRORS_FOUND, "%s changed during the run: archived as read", fullName(entry));
    currentEntry = nullptr;
    return true;
}

namespace {

// A file written to after it was selected may hold what the archive does not: a move keeps it.
bool changedSinceSelected(const FileEntry& entry, const char* name) {
    DirEntry now;
    DirSearch* const search = findFirst(name, 0x27, now);
    if (search == nullptr) return false;   // gone already: nothing to keep
    findClose(search);
    return now.size != entry.size || now.dosTime != entry.dosTime();
}

}  // namespace

void deleteMovedFiles(int32_t count) {
    if (settings.deleteAfterAdd == 0) return;
    std::printf("Deleting %d files\n", int(count));
    constexpr uint8_t IN_ARCHIVE = statusArchived | statusKept;
    for (FileEntry* entry = selection.head; entry != nullptr; entry = entry->next) {
        if ((entry->attributes & NOT_A_FILE) != 0 || (entry->status & IN_ARCHIVE) == 0) continue;
        const char* const name = fullName(*entry);
        // The name must still lead to the very file that was read (or, for one kept in the
        // archive, found): a directory on its path may have been swapped, the file replaced by
        // another of the same size and time.
        if (changedSinceSelected(*entry, name) ||
            deleteMovedFile(name, entry->stamp) == MoveDeletion::changed)
            reportError(EXIT_ERRORS_FOUND, "%s changed during the run: not deleted", name);
    }
    // Directories go once they are empty: an inner one in one pass, its parent in the next.
    for (bool removedOne = true; removedOne;) {
        removedOne = false;
        for (FileEntry* entry = selection.head; entry != nullptr; entry = entry->next) {
            if ((entry->attributes & ATTR_DIRECTORY) == 0 || (entry->status & IN_ARCHIVE) == 0 ||
                (entry->status & statusRemoved) != 0)
                continue;
            if (removeDirectory(fullName(*entry))) {
                entry->status |= statusRemoved;
                removedOne = true;
            }
        }
    }
}

int runArchive() {
    buildCrcTable();
    printBanner();
    const bool updating = openOrCreate();
    if (updating) scanOldEntries();
    if (settings.command == 'a' || settings.command == 'u') addNewFiles();

    if (settings.labelDrive != 0) addLabel();
    std::printf("%5d file(s)\n", int(addedCount));
    writeEndMarker();
    // A commit that fails is fatal, so moved files are deleted only once the archive that
    // holds them is in place.
    finishArchive(updating || addedCount > 0 || settings.labelDrive != 0);
    deleteMovedFiles(addedCount + keptCount);
    if (errorCount > 0) fatalError(EXIT_ERRORS_FOUND, "%sFound %5d error(s)!", "", errorCount);
    return EXIT_OK;
}
