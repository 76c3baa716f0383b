// extract/arjj_run.cpp - the walk over an archive for every command of arjj.
//
// The first header is searched within the first 64 KB, as the archiver searches an archive it
// updates (a self-extracting stub may stand in front). Then every header block is read and checked
// by the shared header reader; a damaged one is reported and the walk resynchronises on the next
// block that checks, so one bad header costs only what it describes. Entry data are read straight
// from the archive stream through the decoders. Exit codes: 0 all well, 1 entries skipped, 2 a
// damaged or truncated archive, 3 a CRC error, 5 a write error, 6 the archive cannot be opened,
// 7 a user error, 9 not an ARJ archive; the run ends with the worst of them.
#include "extract/arjj_run.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/header_reader.h"
#include "extract/decode.h"
#include "extract/entry_data.h"
#include "extract/safe_path.h"
#include "front/messages.h"
#include "front/run_settings.h"
#include "platform/platform.h"
#include "select/wildcard.h"

namespace {

constexpr uint8_t FLAG_VOLUME = 0x04;         // continued in the next volume
constexpr uint8_t FLAG_EXTFILE = 0x08;        // continued from the previous volume
constexpr unsigned TYPE_BARE_T = 255;         // written for a file when -t stood alone

// --- module state of one run --------------------------------------------------------------------

struct DirectoryTime {
    std::vector<std::string> components;   // below the destination
    int64_t unixTime;
};

struct RunState {
    const ArjjOptions* options = nullptr;
    FILE* out = stdout;              // messages (standard error for p)
    int worst = EXIT_OK;             // worst exit code so far
    PlatformStream* archive = nullptr;
    int64_t archiveLength = 0;
    int destinationFd = -1;          // e, x
    unsigned umaskBits = 022;
    bool progressShown = false;      // a percent field is on the line
    unsigned selected = 0;           // entries the command acted on
    unsigned failures = 0;           // entries with an error
    uint64_t totalOriginal = 0, totalPacked = 0;
    std::vector<DirectoryTime> directoryTimes;   // x: set when the walk is over
};

RunState run;

void raiseExit(int code) {
    if (code > run.worst) run.worst = code;
}

void say(const char* format, ...) PRINTF_FORMAT(1, 2);
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(run.out, format, args);
    va_end(args);
}

// A message about the archive or an entry, counted with its exit code.
void problem(int code, const char* format, ...) PRINTF_FORMAT(2, 3);
void problem(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(run.out, format, args);
    va_end(args);
    fputc('\n', run.out);
    raiseExit(code);
}

void stopOutOfMemory() {
    fputs("\nMemory exhausted\n", stdout);
    fflush(stdout);
    removeTemporaryOnSignal();
    _Exit(EXIT_NO_MEMORY);
}

// --- the entry held in currentHeader --------------------------------------------------------------

const char* entryName() { return currentHeader.fileName(); }

const char* namePart(const char* name) {
    const char* part = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') part = p + 1;
    return part;
}

// Unix time of the entry: host 2 stores one, every other host a DOS date-time.
int64_t entryUnixTime() {
    if (currentHeader.hostOs() == HOST_UNIX) return int64_t(currentHeader.fileTime());
    return fromDosTime(currentHeader.fileTime());
}

void formatDateTime(char (&text)[20]) {
    if (currentHeader.hostOs() == HOST_UNIX) {
        if (formatLocalTime(int64_t(currentHeader.fileTime()), text)) return;
        snprintf(text, sizeof text, "0000-00-00 00:00:00");
        return;
    }
    const uint32_t d = currentHeader.fileTime();
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (d >> 25), (d >> 21) & 15u,
             (d >> 16) & 31u, (d >> 11) & 31u, (d >> 5) & 63u, (d & 31u) * 2);
}

void formatAttributes(char (&text)[11]) {
    const unsigned mode = currentHeader.accessMode();
    if (currentHeader.fileType() == TYPE_VOLUME_LABEL) {
        snprintf(text, sizeof text, "label");
    } else if (currentHeader.hostOs() == HOST_UNIX) {
        const char* const bits = "rwxrwxrwx";
        text[0] = currentHeader.fileType() == TYPE_DIRECTORY ? 'd' : '-';
        for (int i = 0; i < 9; ++i) text[1 + i] = (mode >> (8 - i)) & 1 ? bits[i] : '-';
        text[10] = '\0';
    } else {
        // DOS attributes: directory, archive, read-only, hidden, system.
        snprintf(text, sizeof text, "%c%c%c%c%c", (mode & ATTR_DIRECTORY) || currentHeader.fileType() == TYPE_DIRECTORY ? 'd' : '-',
                 mode & 0x20 ? 'a' : '-', mode & 0x01 ? 'r' : '-', mode & 0x02 ? 'h' : '-',
                 mode & 0x04 ? 's' : '-');
    }
}

void formatRatio(char (&text)[8], uint64_t packed, uint64_t original) {
    const uint64_t permille = original ? (packed * 1000 + original / 2) / original : 0;
    snprintf(text, sizeof text, "%u.%03u", unsigned(permille / 1000 % 10), unsigned(permille % 1000));
}

bool isSelected() {
    const std::vector<std::string>& names = run.options->names;
    if (names.empty()) return true;
    const char* name = entryName();
    const char* part = namePart(name);
    for (const std::string& pattern : names) {
        const char* patternPart = namePart(pattern.c_str());
        if (patternPart == pattern.c_str()) {
            if (matchFileName(pattern.c_str(), part)) return true;
            continue;
        }
        // A pattern with a directory: the directories match as wildcards, the names as names.
        const std::string patternDir(pattern.c_str(), patternPart - 1);
        const std::string entryDir(name, part == name ? 0 : size_t(part - name - 1));
        std::string a = patternDir, b = entryDir;
        for (char& c : a) c = c == '\\' ? '/' : c;
        for (char& c : b) c = c == '\\' ? '/' : c;
        if (matchesWildcard(a.c_str(), b.c_str()) && matchFileName(patternPart, part)) return true;
    }
    return false;
}

// --- listing --------------------------------------------------------------------------------------

void listHeading(const char* mainComment) {
    say("Archive: %s\n", run.options->archiveName.c_str());
    if (*mainComment) say("%s%s", mainComment, mainComment[strlen(mainComment) - 1] == '\n' ? "" : "\n");
    if (run.options->command == 'v') {
        say("Sequence) Path\n");
    }
    say("Name                       Original Compressed Ratio Date       Time     Attributes\n");
    say("----------------------- ----------- ---------- ----- ---------- -------- ----------\n");
}

void listEntry() {
    char when[20], attributes[11], ratio[8];
    formatDateTime(when);
    formatAttributes(attributes);
    const uint32_t original = currentHeader.unpackedSize(), packed = currentHeader.packedSize();
    formatRatio(ratio, packed, original);
    if (run.options->command == 'v') say("%u) %s\n", run.selected, entryName());
    const char* shown = namePart(entryName());
    say("%-23s", shown);   // a longer name shifts the columns: still one line per entry
    say(" %11u %10u %s %s %s%s\n", unsigned(original), unsigned(packed), ratio, when, attributes,
        currentHeader.flags() & FLAG_GARBLED ? " garbled" : "");
    if (run.options->command == 'v') {
        say("    method %u, file type %u, host %u, version %u (needs %u), CRC %08x, flags 0x%02x\n",
            currentHeader.method(), currentHeader.fileType(), currentHeader.hostOs(),
            currentHeader.archiverVersion(), currentHeader.minVersion(), unsigned(currentHeader.fileCrc()),
            currentHeader.flags());
        const char* comment = currentHeader.comment();
        if (*comment) say("    comment: %s%s", comment, comment[strlen(comment) - 1] == '\n' ? "" : "\n");
    }
    if (currentHeader.fileType() != TYPE_DIRECTORY && currentHeader.fileType() != TYPE_VOLUME_LABEL) {
        run.totalOriginal += original;
        run.totalPacked += packed;
    }
}

void listTotals() {
    char ratio[8];
    formatRatio(ratio, run.totalPacked, run.totalOriginal);
    say("----------------------- ----------- ---------- -----\n");
    say("%5u entr%-13s %11llu %10llu %s\n", run.selected, run.selected == 1 ? "y" : "ies",
        (unsigned long long)run.totalOriginal, (unsigned long long)run.totalPacked, ratio);
}

// --- test, extract, print -------------------------------------------------------------------------

void showPercent(void*, uint32_t done, uint32_t total) {
    if (total == 0) return;
    const unsigned percent = unsigned(uint64_t(done) * 100 / total);
    say("%3u%%\b\b\b\b", percent);
    fflush(run.out);
    run.progressShown = true;
}

DataProgress progressFor() {
    DataProgress progress;
    if (!run.options->noProgress && isConsole(run.out)) progress.show = showPercent;
    return progress;
}

// Says how the data of the current entry ended; true when they checked.
bool reportData(DataResult result, const char* name) {
    if (run.progressShown) say("    \b\b\b\b");
    run.progressShown = false;
    switch (result) {
    case DataResult::ok: say(" OK\n"); return true;
    case DataResult::badCrc: say(" CRC error!\n"); break;
    case DataResult::badData: say(" Bad data (damaged entry)\n"); break;
    case DataResult::writeFailed:
        say(" Can't write %s: %s\n", name, strerror(errno));
        raiseExit(EXIT_WRITE_ERROR);
        ++run.failures;
        return false;
    case DataResult::readFailed:
        say(" Can't read file or unexpected end of file\n");
        raiseExit(EXIT_FATAL);
        ++run.failures;
        return false;
    }
    raiseExit(EXIT_HEADER_CRC);
    ++run.failures;
    return false;
}

// False (with a message) when the current entry holds no data this program can give back.
bool dataUsable() {
    const unsigned type = currentHeader.fileType();
    if (currentHeader.flags() & (FLAG_VOLUME | FLAG_EXTFILE)) {
        problem(EXIT_ERRORS_FOUND, "%s: multi-volume entry, not supported", entryName());
        return false;
    }
    if (!isKnownMethod(int(currentHeader.method()))) {
        problem(EXIT_ERRORS_FOUND, "%s: unknown method %u, skipped", entryName(), currentHeader.method());
        return false;
    }
    if (type != TYPE_BINARY && type != TYPE_TEXT && type != TYPE_SOUND && type != TYPE_BARE_T) {
        problem(EXIT_ERRORS_FOUND, "%s: unknown file type %u, skipped", entryName(), type);
        return false;
    }
    if ((currentHeader.flags() & FLAG_GARBLED) && run.options->password.empty()) {
        problem(EXIT_ERRORS_FOUND, "%s: garbled, skipped (give the password with -g)", entryName());
        return false;
    }
    return true;
}

void testEntry() {
    if (!dataUsable()) return;
    say("Testing    %-40s", entryName());
    reportData(extractEntryData(run.archive, -1, progressFor()), entryName());
}

void printEntry() {
    if (!dataUsable()) return;
    const DataResult result = extractEntryData(run.archive, standardOutputHandle(), DataProgress{});
    if (result != DataResult::ok) {
        say("%s:", entryName());
        reportData(result, "standard output");
    }
}

unsigned fileMode() {
    const unsigned mode = currentHeader.accessMode();
    bool readOnly;
    unsigned m;
    if (currentHeader.hostOs() == HOST_UNIX) {
        m = mode & 0777;
        readOnly = (mode & 0200) == 0;
    } else {
        m = 0666;
        readOnly = (mode & 0x01) != 0;
    }
    m &= ~run.umaskBits;
    if (readOnly) return (m | 0400) & ~0222u;
    return m | 0600;
}

unsigned directoryMode() {
    const unsigned m = currentHeader.hostOs() == HOST_UNIX ? currentHeader.accessMode() & 0777 : 0777;
    return (m & ~run.umaskBits) | 0700;
}

// The directory (and last component) an entry goes to; false with a message.
bool placeEntry(const char* name, bool withPaths, bool isDirectory, OutputFile& target) {
    std::vector<std::string> parts;
    switch (relativeComponents(name, parts)) {
    case NameCheck::ok: break;
    case NameCheck::parentComponent:
        problem(EXIT_ERRORS_FOUND, "%s: a \"..\" in the path, not extracted", name);
        return false;
    case NameCheck::empty:
        problem(EXIT_ERRORS_FOUND, "%s: no file name, not extracted", name);
        return false;
    }
    if (!withPaths) parts.erase(parts.begin(), parts.end() - 1);
    const size_t dirCount = isDirectory ? parts.size() : parts.size() - 1;
    target.dirFd = openBelow(run.destinationFd, parts, dirCount, true, (0777 & ~run.umaskBits) | 0700);
    if (target.dirFd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            problem(EXIT_ERRORS_FOUND, "%s: a symbolic link or a file stands in the path, not extracted", name);
        else
            problem(EXIT_WRITE_ERROR, "Can't create the directories of %s: %s", name, strerror(errno));
        return false;
    }
    target.name = isDirectory ? "." : parts.back();
    return true;
}

void extractDirectory() {
    const char* name = entryName();
    OutputFile parent;
    if (!placeEntry(name, true, false, parent)) return;   // says why not
    if (makeDirectoryIn(parent.dirFd, parent.name.c_str(), directoryMode())) {
        say("Directory  %s\n", name);
    } else if (errno != EEXIST) {
        problem(EXIT_WRITE_ERROR, "Can't create directory %s: %s", name, strerror(errno));
    } else {
        if (entryKindIn(parent.dirFd, parent.name.c_str(), nullptr) != EntryKind::directory) {
            problem(EXIT_ERRORS_FOUND, "%s: exists and is not a directory, skipped", name);
            closeOutputDir(parent);
            return;
        }
    }
    closeOutputDir(parent);
    // Files extracted into it change its time until the end of the run: set it then.
    DirectoryTime later{{}, entryUnixTime()};
    relativeComponents(name, later.components);
    run.directoryTimes.push_back(later);
}

// Directory times, innermost first, once nothing more is written into them.
void setDirectoryTimes() {
    for (auto d = run.directoryTimes.rbegin(); d != run.directoryTimes.rend(); ++d) {
        const int fd = openBelow(run.destinationFd, d->components, d->components.size(), false, 0);
        if (fd < 0) continue;
        setUnixTime(fd, d->unixTime);
        closeFile(fd);
    }
}

void extractFile(bool withPaths) {
    const char* name = entryName();
    if (!dataUsable()) return;
    OutputFile target;
    if (!placeEntry(name, withPaths, false, target)) return;
    int64_t existingTime = 0;
    const EntryKind existing = entryKindIn(target.dirFd, target.name.c_str(), &existingTime);
    const bool exists = existing != EntryKind::none;
    bool mayReplace = run.options->overwrite;
    if (existing == EntryKind::directory) {
        problem(EXIT_ERRORS_FOUND, "%s: a directory of that name exists, skipped", name);
        closeOutputDir(target);
        return;
    }
    if (run.options->newerOnly || run.options->existingOnly) {
        if (!exists && run.options->existingOnly) {
            closeOutputDir(target);
            return;   // -f: only files that are there
        }
        if (exists) {
            if (entryDosTime(currentHeader) <= toDosTime(existingTime)) {
                closeOutputDir(target);
                return;   // not newer
            }
            mayReplace = true;
        }
    }
    if (exists && !mayReplace) {
        problem(EXIT_ERRORS_FOUND, "%s exists, skipped (-y overwrites)", name);
        closeOutputDir(target);
        return;
    }
    if (!createTemporary(target)) {
        problem(EXIT_WRITE_ERROR, "Can't create %s: %s", name, strerror(errno));
        closeOutputDir(target);
        return;
    }
    say("Extracting %-40s", name);
    const DataResult result = extractEntryData(run.archive, target.fd, progressFor());
    bool good = result == DataResult::ok;
    if (good) {
        setUnixTime(target.fd, entryUnixTime());
        setAccessMode(target.fd, fileMode());
        if (!closeChecked(target.fd)) {
            target.fd = -1;
            reportData(DataResult::writeFailed, name);
            abandonOutput(target);
            return;
        }
        target.fd = -1;
        if (!commitOutput(target, mayReplace)) {
            const int saved = errno;
            say("\n");
            problem(saved == EEXIST ? EXIT_ERRORS_FOUND : EXIT_WRITE_ERROR, "Can't put %s in place: %s", name,
                    strerror(saved));
            abandonOutput(target);
            return;
        }
    }
    reportData(result, name);
    abandonOutput(target);   // only what is left: the temporary file of a failure, the directory
}

void actOnEntry() {
    const unsigned type = currentHeader.fileType();
    const char command = run.options->command;
    if (command == 'l' || command == 'v') {
        listEntry();
        return;
    }
    if (type == TYPE_VOLUME_LABEL) return;
    if (type == TYPE_DIRECTORY) {
        if (command == 'x') extractDirectory();
        return;
    }
    switch (command) {
    case 't': testEntry(); break;
    case 'p': printEntry(); break;
    case 'e': extractFile(false); break;
    case 'x': extractFile(true); break;
    default: break;
    }
}

// --- the walk -------------------------------------------------------------------------------------

// Finds the next block that checks, from position from on; false at the end of the file.
bool resynchronise(int64_t from) {
    if (!seekStream(run.archive, from, seekStart)) return false;
    HeaderStatus failure;
    return searchHeader(run.archive, SEARCH_UNLIMITED, currentHeader, failure) >= 0;
}

void walkEntries() {
    for (;;) {
        const int64_t headerPos = tellStream(run.archive);
        const HeaderStatus status = readHeaderBlock(run.archive, currentHeader);
        if (status == HeaderStatus::endMarker) return;
        if (status == HeaderStatus::truncated) {
            problem(EXIT_FATAL, "Unexpected end of archive (a header is cut short)");
            return;
        }
        if (status != HeaderStatus::found || currentHeader.fileType() == TYPE_MAIN_HEADER) {
            if (status == HeaderStatus::badCrc)
                problem(EXIT_HEADER_CRC, "Header CRC error! (at offset %lld)", (long long)headerPos);
            else
                problem(EXIT_FATAL, "Bad header (at offset %lld)", (long long)headerPos);
            if (!resynchronise(headerPos + 1)) return;
            continue;
        }
        if (skipExtendedHeaders(run.archive) != HeaderStatus::found) {
            problem(EXIT_FATAL, "Unexpected end of archive (in the extended headers of %s)", entryName());
            return;
        }
        const int64_t dataPos = tellStream(run.archive);
        const int64_t dataEnd = dataPos + int64_t(currentHeader.packedSize());
        if (dataEnd > run.archiveLength) {
            problem(EXIT_FATAL, "Unexpected end of archive (in the data of %s)", entryName());
            return;
        }
        if (isSelected()) {
            ++run.selected;
            actOnEntry();
        }
        if (!seekStream(run.archive, dataEnd, seekStart)) {
            problem(EXIT_FATAL, "Can't read file or unexpected end of file");
            return;
        }
    }
}

// Opens the archive and reads its main header; false when the walk cannot start.
bool openArchive(std::string& mainComment) {
    const char* name = run.options->archiveName.c_str();
    run.archive = openStream(name, "rb");
    if (!run.archive) {
        problem(EXIT_CANT_OPEN, "Can't open %s", name);
        return false;
    }
    run.archiveLength = fileLength(streamHandle(run.archive));
    HeaderStatus failure = HeaderStatus::found;
    const int64_t first = searchHeader(run.archive, SEARCH_FIRST_LIMIT, currentHeader, failure);
    if (first < 0) {
        if (failure == HeaderStatus::truncated)
            problem(EXIT_FATAL, "Unexpected end of archive (the main header is cut short)");
        else
            problem(EXIT_NOT_ARCHIVE, "%s is not an ARJ archive", name);
        return false;
    }
    if (readHeaderBlock(run.archive, currentHeader) != HeaderStatus::found) {
        problem(EXIT_FATAL, "Can't read file or unexpected end of file (no main header)");
        return false;
    }
    mainComment = currentHeader.comment();
    if (skipExtendedHeaders(run.archive) != HeaderStatus::found) {
        problem(EXIT_FATAL, "Unexpected end of archive (in the extended headers of the main header)");
        return false;
    }
    return true;
}

bool openDestination() {
    const std::string& dest = run.options->destination;
    // The destination itself is the user's choice and may be reached through links.
    run.destinationFd = openDestinationDirectory(dest.c_str());
    if (run.destinationFd < 0) {
        problem(EXIT_CANT_OPEN, "Can't open the destination directory %s: %s",
                dest.empty() ? "." : dest.c_str(), strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int runArjj(const ArjjOptions& options, FILE* messages) {
    run = RunState{};
    run.options = &options;
    run.out = messages;
    run.umaskBits = creationMask();
    setGarblePassword(options.password.empty() ? nullptr : options.password.c_str());

    const bool extracting = options.command == 'e' || options.command == 'x';
    std::string mainComment;
    if ((!extracting || openDestination()) && openArchive(mainComment)) {
        const bool listing = options.command == 'l' || options.command == 'v';
        if (listing) listHeading(mainComment.c_str());
        walkEntries();
        if (options.command == 'x') setDirectoryTimes();
        if (listing) {
            listTotals();
        } else if (options.command != 'p') {
            say("%5u entr%s", run.selected, run.selected == 1 ? "y" : "ies");
            if (run.worst == EXIT_OK) say(", all OK\n");
            else say(", exit code %d\n", run.worst);
        }
    }
    if (run.archive) closeStream(run.archive);
    if (run.destinationFd >= 0) closeFile(run.destinationFd);
    run.archive = nullptr;
    run.destinationFd = -1;
    return run.worst;
}

int arjjMain(int argc, const char* const* argv) {
    settings.noBanner = 1;   // a fatal stop inside the shared modules must not print plov's banner
    ArjjOptions options;
    std::string error;
    if (!parseArjjArguments(argc, argv, options, error)) {
        printf("%s\n", error.c_str());
        return EXIT_USER_ERROR;
    }
    if (options.command == 'h') {
        fputs(ARJJ_USAGE, stdout);
        return EXIT_OK;
    }
    std::set_new_handler(stopOutOfMemory);
    installImmediateStop(removeTemporaryOnSignal, EXIT_FATAL);
    return runArjj(options, options.command == 'p' ? stderr : stdout);
}
