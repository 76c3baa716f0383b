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
#include <memory>

#include "archive/archive_rewrite.h"
#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/run_values.h"
#include "front/banner.h"
#include "front/messages.h"
#include "front/progress.h"
#include "front/run_settings.h"
#include "front/terminal_text.h"
#include "pack/engine.h"
#include "platform/platform.h"
#include "select/file_list.h"
#include "select/filename.h"

int32_t addedCount = 0;
int32_t keptCount = 0;

namespace {

constexpr const char* ADDING_FORMAT = "Adding    %-*s  ";
constexpr const char* REPLACING_FORMAT = "Replacing %-*s  ";
constexpr const char* UPDATING_FORMAT = "Updating  %-*s  ";

constexpr uint8_t NOT_A_FILE = ATTR_VOLUME_LABEL | ATTR_DIRECTORY;
constexpr uint8_t HANDLED = statusArchived | statusKept | statusFailed;

// The engine of the run, made once by runArchive when files are compressed at all, and the
// reader of the files that are only stored.
std::unique_ptr<Engine> runEngine;
InputReader storeReader;
uint32_t entryTotal = 0;   // the current entry's size as selected, for the percent field

void showProgress(void*, uint32_t consumed) { updatePercent(consumed, entryTotal); }

void toArchive(void*, const uint8_t* bytes, uint32_t count) { writePacked(bytes, count); }

void makeEngine() {
    if (settings.packLevel == 0) return;
    EngineParams params;
    params.level = settings.packLevel;
    params.maxDistance = uint32_t(settings.maxDistance);
    params.farDistance = uint32_t(settings.farDistance);
    params.itemBufferSize = uint32_t(settings.huffmanBuffer);
    params.soundFilter = settings.fileTypeSwitch == TYPE_SOUND;
    params.progress = {showProgress, nullptr};
    params.sink = {toArchive, nullptr};
    runEngine = std::make_unique<Engine>(params);
}

// The file of the entry being written, read through the engine's reader (or the store reader);
// the percent field follows the stored copy as it follows the compression.
class FileInput final : public EntryInput {
public:
    explicit FileInput(InputReader& reader) : reader_(reader) {}
    uint32_t bytesRead() const override { return reader_.byteCount; }
    uint32_t crc() const override { return inputCrc(reader_); }
    void restart() override {
        if (!seekFile(reader_.handle, 0)) fatalReadError();
        startInput(reader_, reader_.handle);
    }
    uint32_t read(uint8_t* buffer, uint32_t count) override {
        const uint32_t got = readInput(reader_, buffer, count);
        if (got != 0) updatePercent(reader_.byteCount, entryTotal);
        return got;
    }

private:
    InputReader& reader_;
};

NewEntryValues headerValues(const FileEntry& entry) {
    NewEntryValues values;
    values.storedName = storedName(entry);
    values.fileTime = entry.headerTime;   // the platform's, for the host byte of new headers
    values.size = entry.size;
    values.attributes = entry.attributes;
    values.accessMode = entry.headerMode;
    values.method = unsigned(settings.methodSwitch);
    values.fileType = unsigned(settings.fileTypeSwitch);
    values.maxDistance = uint32_t(settings.maxDistance);
    return values;
}

// Writes one entry into the new archive. replacing: the entry takes the place of the old entry
// whose header is the current header. lineFormat: one of the three verb formats above.
// Every failure is fatal.
void addFile(FileEntry& entry, bool replacing, const char* lineFormat) {
    showEntryLine(lineFormat, displayName(entry));
    bool changed = false;
    if ((entry.attributes & NOT_A_FILE) != 0) {
        buildFileHeader(headerValues(entry), replacing);
    } else {
        const char* name = fullName(entry);
        const bool textMode = settings.fileTypeSwitch == 1;
        const int handle = openFileForReading(name, textMode);
        if (handle < 0) fatalError(EXIT_CANT_OPEN, "Can't open %s", name);
        FileStamp opened;
        const bool stamped = stampOfOpenFile(handle, opened);
        const bool compress = runEngine != nullptr && !settings.storeList.matches(name);
        InputReader& reader = runEngine != nullptr ? runEngine->input : storeReader;
        startInput(reader, handle);
        entryTotal = entry.size;
        startPercent();
        buildFileHeader(headerValues(entry), replacing);
        if (compress) compressEntry(*runEngine, newArchive.tell());
        FileInput input(reader);
        finishEntry(input);
        // A file written to while it was read is archived as it was read: a torn copy, perhaps,
        // so the run must not end as if all were well. (Text mode reads fewer bytes than the
        // file holds: there only the file itself tells.)
        FileStamp now;
        changed = stamped && stampOfOpenFile(handle, now) &&
                  (now.size != opened.size || now.modified != opened.modified ||
                   (!textMode && int64_t(input.bytesRead()) != opened.size));
        closeFile(handle);
        entry.stamp = stamped ? opened : FileStamp{};   // what a move may delete
    }
    finishEntryDisplay();
    if (changed) reportError(EXIT_ERRORS_FOUND, "%s changed during the run: archived as read", fullName(entry));
}

// Opens the old archive and copies what stands in front of its main header, or starts a new
// archive. Returns whether an old archive exists.
bool openOrCreate() {
    if (!nameExists(settings.archiveName)) {
        printShown(stdout, "Creating archive  : %s\n", settings.archiveName);
        createTempArchive();
        buildMainHeader(false);
        return false;
    }
    oldArchive.open(settings.archiveName, "rb");
    const int64_t first = findHeader(settings.recover > 0 ? SEARCH_UNLIMITED : SEARCH_FIRST_LIMIT);
    if (first < 0) fatalError(EXIT_NOT_ARCHIVE, "%s is not an ARJ archive\n", settings.archiveName);
    printShown(stdout, "Updating archive  : %s\n", settings.archiveName);
    createTempArchive();
    if (first > 0) {
        oldArchive.seek(0, seekStart);
        copyArchiveBytes(uint32_t(first));
    }
    if (readHeader() == 0) fatalReadError();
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
        } else {
            addFile(*entry, true, format);
            skipOldData();
            entry->status |= statusArchived;
            ++addedCount;
        }
    }
}

// a and u: the selected files not met among the old entries.
void addNewFiles() {
    for (FileEntry* entry = selection.head; entry != nullptr; entry = entry->next) {
        if ((entry->status & HANDLED) != 0) continue;
        pollSignals();
        addFile(*entry, false, ADDING_FORMAT);
        entry->status |= statusArchived;
        ++addedCount;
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
    printBanner();
    archiveRun.archiveName = settings.archiveName;
    archiveRun.commentFile = settings.commentFile;
    archiveRun.workDirectory = settings.workDirectory;
    archiveRun.archiveTime = settings.archiveTime;
    archiveRun.keepBackup = settings.keepBackup;
    archiveRun.keepTemp = settings.keepTemp;
    archiveRun.ignoreReadOnly = settings.ignoreReadOnly;
    archiveRun.recover = settings.recover;
    storeReader.soundFilter = settings.fileTypeSwitch == TYPE_SOUND;
    makeEngine();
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
