// extract/arjj_run.cpp - the walk over an archive for every command of arjj.
//
// The first header is searched within the first 64 KB, as the archiver searches an archive it
// updates (a self-extracting stub may stand in front). Then every header block is read and checked
// by the shared header reader, up to the format's limit of 2,600 bytes (more than the archiver
// writes); a damaged one is reported and the walk resynchronises on the next
// block that checks, so one bad header costs only what it describes. Entry data are read straight
// from the archive stream through the decoders.
//
// A multi-volume archive (NAME.arj, NAME.a01, NAME.a02 ..., each volume a whole archive whose
// main header says that another follows; or NAME286.ARJ, NAME287.ARJ ... when the main header
// says that the volumes are named by counting) is walked volume after volume. An entry split across
// volumes is one entry whose parts each carry their own sizes and CRC-32: the parts are decoded
// one after the other into the same output, each checked, and the output is put in place only
// when the last part has checked. Exit codes: 0 all well, 1 entries skipped, 2 a
// damaged or truncated archive, 3 a CRC error, 5 a write error, 6 the archive cannot be opened,
// 7 a user error, 9 not an ARJ archive; the run ends with the worst of them.
//
// On several threads (t, e, x, p) the walk goes on as on one: the headers, the selection, the
// directories and every message are read, made and said in entry order on the run's thread.
// The single-part entries go to the workers with their data read into memory; each worker
// looks at what exists at the entry's place (e, x), decodes, checks, writes the temporary file
// and puts it in place, as the run's thread would have, and hands back how it went. Each
// entry's lines are said when its turn comes (the percent field that of the entry whose turn
// it is), what the run's thread says meanwhile is held back behind them, and p gives the
// decoded bytes in turn. An entry whose place below the destination is that of an entry still
// out, or lies below it, waits until every entry out is done: what exists there is then what
// one thread would find. The bytes read ahead and waiting are bounded.
#include "extract/arjj_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/header_reader.h"
#include "base/messages.h"
#include "base/redraw_pace.h"
#include "base/terminal_text.h"
#include "extract/arjj_delete.h"
#include "extract/arjj_list.h"
#include "extract/decode.h"
#include "extract/entry_data.h"
#include "extract/entry_names.h"
#include "extract/entry_pool.h"
#include "extract/safe_path.h"
#include "platform/platform.h"

namespace {

// Work on several threads: the packed bytes read ahead, the bytes p has decoded and not yet
// given, at most (one entry alone may take either whole); a larger entry is decoded on the
// run's thread, as are the entries split across volumes.
constexpr uint64_t AHEAD_PACKED_LIMIT = uint64_t(64) << 20;
constexpr uint64_t AHEAD_DECODED_LIMIT = uint64_t(64) << 20;
constexpr uint32_t JOB_ENTRY_LIMIT = uint32_t(16) << 20;
// Entries out at once, per worker and at most: far enough ahead that a large entry behind a run
// of small ones starts early (the large go first), and each may hold its directory open (e, x).
constexpr unsigned JOBS_PER_WORKER = 32;
constexpr unsigned JOBS_AT_MOST = 256;
constexpr uint32_t LARGE_JOB_SIZE = uint32_t(256) << 10;   // decoded bytes of a job taken first
constexpr size_t SPARE_BUFFER_LIMIT = size_t(256) << 10;   // a buffer kept for later jobs, at most
// A file below this size going to a directory this run made is not looked for first (e, x,
// without -u and -f): what could be there can only have come from this run, and putting the
// file in place finds it as surely. The look costs more than the rest of a small file, the
// directory's lock being taken by every worker writing there.
constexpr uint32_t LOOK_FIRST_SIZE = uint32_t(1) << 20;

// --- module state of one run --------------------------------------------------------------------

struct DirectoryTime {
    std::vector<std::string> components;   // below the destination
    int64_t unixTime;
    int mode;                              // set with the time (root, a directory made here); -1 none
};

struct RunState {
    const ArjjOptions* options = nullptr;
    FILE* out = stdout;              // messages (standard error for p)
    int worst = EXIT_OK;             // worst exit code so far
    PlatformStream* archive = nullptr;
    int64_t archiveLength = 0;
    int destinationFd = -1;          // e, x
    unsigned umaskBits = 022;
    bool exactModes = false;         // root: stored Unix modes as they are, no umask
    bool progressShown = false;      // a percent field is on the line
    unsigned selected = 0;           // entries the command acted on
    unsigned failures = 0;           // entries with an error
    std::vector<bool> nameMatched;   // per NAME: some entry matched it
    uint64_t totalOriginal = 0, totalPacked = 0;
    std::vector<DirectoryTime> directoryTimes;   // x: set when the walk is over
    std::string volumeName;          // the archive file being walked
    bool anotherVolume = false;      // its main header says that a volume follows
    bool countedNames = false;       // and that it is named by counting (NAME286.ARJ, NAME287.ARJ)
    unsigned listed = 0;             // entries listed (an entry split across volumes counts once)
    std::string skippedSplit;        // a split entry left out: its later parts go without a word
    HeaderRecord mainHeader;         // of the archive named (the first volume)
    unsigned archiveChapter = 0;     // its last chapter; 0: no chapter archive
    unsigned otherChapters = 0;      // selected entries left out as not of that chapter
};

// The file entry in hand when its data go on in the next volume, or whose data are being given.
struct SplitEntry {
    bool active = false;
    std::string name;
    HeaderRecord first;              // the header of its first part (listing)
    ListedEntry listing;
    uint64_t nextPosition = 0;       // where in the file the next part must start
    OutputFile target;               // e, x
    bool toFile = false;
    bool mayReplace = false;
    int fd = -1;                     // where the data go: -1 dropped (t)
};

SplitEntry split;

// What checkTarget found.
enum class TargetCheck { created, directoryThere, leftOut, exists, cannotCreate };

// One entry whose data a worker decodes.
struct EntryJob : PoolJob {
    // Set on the run's thread before the hand-over.
    HeldEntry entry;
    std::string name;
    bool garbled = false;
    char command = 0;
    bool toFile = false;             // e, x: into target, then put in place
    OutputFile target;               //   its directory: the worker looks at what is there
    uint32_t entryTime = 0;          //   the entry's DOS date-time (-u, -f)
    bool lookFirst = true;           //   what exists is looked at before writing (else found
                                     //   when the file is put in place)
    int64_t unixTime = 0;
    unsigned mode = 0;
    std::string pathKey;             // e, x: its place below the destination, as compared
    bool showProgress = false;       // its percent field when its turn comes
    std::string before;              // said before its line, held until its turn
    bool lineStarted = false;        // before has been said
    std::atomic<uint32_t> done{0};   // bytes decoded so far (the percent field)
    std::atomic<bool> lineDue{false};   // e, x: the worker goes on to write the file
    bool lineSaid = false;           //   its "Extracting" has been said
    // The worker's until the job has finished.
    TargetCheck check = TargetCheck::created;
    int checkErrno = 0;
    bool mayReplace = false;
    std::vector<uint8_t> decoded;    // p
    DataResult result = DataResult::ok;
    int resultErrno = 0;
    bool commitFailed = false;       // decoded and checked, but not put in place
    int commitErrno = 0;
};

// The work out on the workers, in entry order.
struct Ahead {
    std::unique_ptr<EntryPool> pool;            // none: one thread
    unsigned jobLimit = 0;
    std::deque<EntryJob*> jobs;
    std::string held;                           // said since the last job went out
    bool emitting = false;                      // a job's turn is being said
    uint64_t packed = 0, decoded = 0;           // bytes held by the jobs out
    std::unordered_map<std::string, unsigned> places;   // pathKey of the jobs out
    std::vector<std::vector<uint8_t>> spare;    // buffers of jobs said, for the next ones
    // The directory of the last entry that went out, kept open for the next ones in it, and
    // the jobs out in each directory kept so (closed when the last is said and another is kept).
    int keptDir = -1;
    std::string keptDirKey;
    bool keptDirFresh = false;                  // made by this run
    std::unordered_set<std::string> freshDirs;  // the directories made by this run, as keptDirKey
    std::unordered_map<int, unsigned> dirUsers;
    bool percentField = false;                  // the messages go to a console, and -i is not given
};

Ahead ahead;

RunState run;

void raiseExit(int code) {
    if (code > run.worst) run.worst = code;
}

void sayList(const char* format, va_list args) PRINTF_FORMAT(1, 0);
// Names and comments in messages are shown escaped when the output is a terminal. Held back
// while entries are out on the workers, until their lines have been said.
void sayList(const char* format, va_list args) {
    if (ahead.jobs.empty() || ahead.emitting) {
        vprintShown(run.out, format, args);
        return;
    }
    if (isTerminal(run.out)) {
        ahead.held += formatEscaped(consoleIsUtf8(), format, args);
        return;
    }
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0) return;
    const size_t at = ahead.held.size();
    ahead.held.resize(at + size_t(length) + 1);
    vsnprintf(&ahead.held[at], size_t(length) + 1, format, args);
    ahead.held.resize(at + size_t(length));
}

void say(const char* format, ...) PRINTF_FORMAT(1, 2);
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    sayList(format, args);
    va_end(args);
}

// A message about the archive or an entry, counted with its exit code.
void problem(int code, const char* format, ...) PRINTF_FORMAT(2, 3);
void problem(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    sayList(format, args);
    va_end(args);
    say("\n");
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

// Unix time of the entry: host 2 stores one, every other host a DOS date-time.
int64_t entryUnixTime() {
    if (currentHeader.hostOs() == HOST_UNIX) return int64_t(currentHeader.fileTime());
    return fromDosTime(currentHeader.fileTime());
}

bool isSelected() { return selectEntry(run.options->names, entryName(), run.nameMatched); }

// In a chapter archive e, x and p take the entries whose chapter range holds the last chapter
// (the state the archive was in when its last chapter was added), as the archiver of chapter
// archives extracts by default; l, v and t take every entry. False: left out, and counted.
bool inTakenChapter() {
    const char command = run.options->command;
    if (run.archiveChapter == 0 || (command != 'e' && command != 'x' && command != 'p')) return true;
    if (firstChapter(currentHeader) <= run.archiveChapter && run.archiveChapter <= lastChapter(currentHeader))
        return true;
    ++run.otherChapters;
    return false;
}

// --- listing --------------------------------------------------------------------------------------

void listOne(const ListedEntry& entry) {
    const HeaderRecord& h = *entry.header;
    ++run.listed;
    ListedEntry numbered = entry;
    numbered.sequence = run.listed;
    numbered.archiveChapter = run.archiveChapter;
    const bool verbose = run.options->command == 'v';
    if (run.options->json)
        fputs(jsonLine(numbered, verbose).c_str(), stdout);
    else
        listRow(run.out, numbered, verbose);
    if (h.fileType() != TYPE_DIRECTORY && h.fileType() != TYPE_VOLUME_LABEL && h.fileType() != TYPE_CHAPTER_LABEL) {
        run.totalOriginal += entry.original;
        run.totalPacked += entry.packed;
    }
}

// The entry in currentHeader; a part that goes on in the next volume waits for the rest.
void listEntry() {
    ListedEntry entry;
    entry.header = &currentHeader;
    entry.original = currentHeader.unpackedSize();
    entry.packed = currentHeader.packedSize();
    if (!(currentHeader.flags() & FLAG_CONTINUES)) {
        listOne(entry);
        return;
    }
    split.active = true;
    split.name = entryName();
    split.first = currentHeader;
    split.listing = entry;
    split.listing.header = &split.first;
    split.listing.partCrcs = {currentHeader.fileCrc()};
}

void listContinuation() {
    split.listing.original += currentHeader.unpackedSize();
    split.listing.packed += currentHeader.packedSize();
    split.listing.partCrcs.push_back(currentHeader.fileCrc());
    ++split.listing.parts;
    if (currentHeader.flags() & FLAG_CONTINUES) return;
    split.active = false;
    listOne(split.listing);
}

// --- test, extract, print -------------------------------------------------------------------------

// The percent field goes to a terminal or console only: redrawn at most about ten times a
// second (each redraw is a write the console may be slow to draw), its last figure always.
int percentShown = -1;
int percentDue = -1;
RedrawPace pace;

void drawPercent(unsigned percent) {
    say("%3u%%\b\b\b\b", percent);
    fflush(run.out);
    run.progressShown = true;
    percentShown = int(percent);
}

void showPercent(void*, uint32_t done, uint32_t total) {
    if (total == 0) return;
    const unsigned percent = unsigned(uint64_t(done) * 100 / total);
    percentDue = int(percent);
    if (int(percent) == percentShown) return;
    if (done >= total || redrawDue(pace, steadyMilliseconds())) drawPercent(percent);
}

DataProgress progressFor() {
    DataProgress progress;
    percentShown = percentDue = -1;
    startPace(pace);
    if (!run.options->noProgress && isConsole(run.out)) progress.show = showPercent;
    return progress;
}

// Says how the data of an entry ended; true when they checked.
bool reportData(DataResult result, const char* name, bool garbled) {
    if (percentDue >= 0 && percentDue != percentShown) drawPercent(unsigned(percentDue));   // the last figure
    percentDue = -1;
    if (run.progressShown) say("    \b\b\b\b");
    run.progressShown = false;
    switch (result) {
    case DataResult::ok: say(" OK\n"); return true;
    case DataResult::badCrc:
        // Garbled data decoded with another password fail exactly so.
        say(garbled ? " CRC error! (wrong password?)\n" : " CRC error!\n");
        break;
    case DataResult::badData:
        say(garbled ? " Bad data (damaged entry, or a wrong password?)\n" : " Bad data (damaged entry)\n");
        break;
    case DataResult::writeFailed:
        say(" Can't write %s: %s\n", name, strerror(errno));
        raiseExit(EXIT_WRITE_ERROR);
        ++run.failures;
        return false;
    case DataResult::readFailed:
        say(" %s\n", MSG_CANT_READ);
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

// The permission bits and the sticky bit of a Unix host's stored mode; never set-id.
constexpr unsigned EXACT_MODE_BITS = 01777;

// Root gets a Unix host's stored mode exactly, as tar and arj give it; every other user the
// stored mode under the umask, at least readable and writable by the owner unless read-only.
unsigned fileMode() {
    const unsigned mode = currentHeader.accessMode();
    if (run.exactModes && currentHeader.hostOs() == HOST_UNIX) return mode & EXACT_MODE_BITS;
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

// Whether an entry may be written to target (placed), by what exists there and -y, -u, -f; its
// temporary file is created when it may. Any thread: only the options are read. Anything but
// created closes the directory; cannotCreate leaves errno.
TargetCheck checkTarget(OutputFile& target, uint32_t entryTime, bool& mayReplace, bool look = true) {
    const ArjjOptions& options = *run.options;
    int64_t existingTime = 0;
    const EntryKind existing = look ? entryKindIn(target.dirFd, target.name.c_str(), &existingTime) : EntryKind::none;
    const bool exists = existing != EntryKind::none;
    mayReplace = options.overwrite;
    TargetCheck check = TargetCheck::created;
    if (existing == EntryKind::directory) {
        check = TargetCheck::directoryThere;
    } else if ((options.newerOnly || options.existingOnly) && !exists && options.existingOnly) {
        check = TargetCheck::leftOut;   // -f: only files that are there
    } else if ((options.newerOnly || options.existingOnly) && exists && entryTime <= toDosTime(existingTime)) {
        check = TargetCheck::leftOut;   // not newer
    } else {
        if ((options.newerOnly || options.existingOnly) && exists) mayReplace = true;
        if (exists && !mayReplace) check = TargetCheck::exists;
        else if (!createTemporary(target)) check = TargetCheck::cannotCreate;
    }
    if (check != TargetCheck::created) {
        const int saved = errno;
        closeOutputDir(target);
        errno = saved;
    }
    return check;
}

void sayTargetCheck(TargetCheck check, const char* name, int error) {
    switch (check) {
    case TargetCheck::created: case TargetCheck::leftOut: break;
    case TargetCheck::directoryThere:
        problem(EXIT_ERRORS_FOUND, "%s: a directory of that name exists, skipped", name);
        break;
    case TargetCheck::exists: problem(EXIT_ERRORS_FOUND, "%s exists, skipped (-y overwrites)", name); break;
    case TargetCheck::cannotCreate: problem(EXIT_WRITE_ERROR, "Can't create %s: %s", name, strerror(error)); break;
    }
}

// --- entries out on the workers -----------------------------------------------------------------

// A name part as places are compared: letters in one case, every other byte of a multi-byte
// character alike, so that two names a file system may take for one always meet.
std::string placePart(const std::string& part) {
    std::string folded = part;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        else if (static_cast<unsigned char>(c) >= 0x80) c = '\x80';
    }
    return folded;
}

// The place of parts below the destination; true when it is, or lies below, that of a job out.
bool placeOut(const std::vector<std::string>& parts, std::string& key) {
    key.clear();
    bool out = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) key += '/';
        key += placePart(parts[i]);
        if (!out && !ahead.places.empty() && ahead.places.count(key)) out = true;
    }
    return out;
}

void writeHeld(const std::string& text) {
    if (!text.empty()) fwrite(text.data(), 1, text.size(), run.out);
}

// What the worker does with one entry: what endData does on the run's thread.
void runJob(PoolJob& base) {
    EntryJob& job = static_cast<EntryJob&>(base);
    if (job.toFile) {
        const int dir = job.target.dirFd;
        job.check = checkTarget(job.target, job.entryTime, job.mayReplace, job.lookFirst);
        job.checkErrno = errno;
        job.target.dirFd = dir;
        if (job.check != TargetCheck::created) return;
        if (job.lookFirst) job.lineDue.store(true);
    }
    job.result = decodeHeldEntry(job.entry, job.toFile ? job.target.fd : -1,
                                 job.command == 'p' ? &job.decoded : nullptr, &job.done);
    job.resultErrno = errno;
    if (!job.toFile) return;
    OutputFile& target = job.target;
    if (!job.lookFirst && job.result != DataResult::ok) {
        // Not looked for first: a file standing there is said as checkTarget says it.
        const EntryKind existing = entryKindIn(target.dirFd, target.name.c_str(), nullptr);
        if (existing == EntryKind::directory) job.check = TargetCheck::directoryThere;
        else if (existing != EntryKind::none && !job.mayReplace) job.check = TargetCheck::exists;
    }
    if (job.result == DataResult::ok) {
        setUnixTime(target.fd, job.unixTime);
        setAccessMode(target.fd, job.mode);
        const bool closed = closeChecked(target.fd);
        const int closeErrno = errno;
        target.fd = -1;
        if (!closed) {
            job.result = DataResult::writeFailed;
            job.resultErrno = closeErrno;
        } else if (!commitOutput(target, job.mayReplace)) {
            job.commitFailed = true;
            job.commitErrno = errno;
            // Not looked for first: what stands there is said as checkTarget says it.
            if (!job.lookFirst) {
                if (entryKindIn(target.dirFd, target.name.c_str(), nullptr) == EntryKind::directory) {
                    job.check = TargetCheck::directoryThere;
                    job.commitFailed = false;
                } else if (job.commitErrno == EEXIST && !job.mayReplace) {
                    job.check = TargetCheck::exists;
                    job.commitFailed = false;
                }
            }
        }
    }
    const int dir = target.dirFd;
    abandonOutput(target);   // only what is left: the temporary file of a failure
    target.dirFd = dir;      // the run's thread closes it
}

// Says how a finished job went, as endData says it.
void reportJob(EntryJob& job) {
    const char* name = job.name.c_str();
    DataResult result = job.result;
    if (job.command == 'p') {
        if (!job.decoded.empty() && !writeHandle(standardOutputHandle(), job.decoded.data(), job.decoded.size())) {
            job.resultErrno = errno;
            result = DataResult::writeFailed;
        }
        if (result != DataResult::ok) {
            say("%s:", name);
            errno = job.resultErrno;
            reportData(result, "standard output", job.garbled);
        }
        return;
    }
    if (job.check != TargetCheck::created) {
        sayTargetCheck(job.check, name, job.checkErrno);
        return;
    }
    if (job.commitFailed) {
        say("\n");
        problem(job.commitErrno == EEXIST ? EXIT_ERRORS_FOUND : EXIT_WRITE_ERROR, "Can't put %s in place: %s", name,
                strerror(job.commitErrno));
        return;
    }
    errno = job.resultErrno;
    reportData(result, name, job.garbled);
}

// The turn of the first job out: its line is begun, and when it has finished (waited for when
// wait is set, its percent field drawn meanwhile) said to its end. True when it was.
bool takeFirstJob(bool wait) {
    EntryJob& job = *ahead.jobs.front();
    ahead.emitting = true;
    if (!job.lineStarted) {
        writeHeld(job.before);
        job.lineStarted = true;
        if (job.showProgress) {
            percentShown = percentDue = -1;
            startPace(pace);
        }
    }
    // e, x: the line begins once the worker has found that the file is to be written.
    const auto beginLine = [&job] {
        if (!job.toFile || job.lineSaid || !job.lineDue.load()) return;
        job.lineSaid = true;
        say("Extracting %-40s", job.name.c_str());
    };
    bool finished = ahead.pool->wait(job, 0);
    beginLine();
    while (!finished && wait) {
        finished = ahead.pool->wait(job, job.showProgress ? 25 : -1);
        beginLine();
        if (job.showProgress && (!job.toFile || job.lineSaid))
            showPercent(nullptr, job.done.load(std::memory_order_relaxed), job.entry.originalSize);
    }
    if (!finished) {
        ahead.emitting = false;
        return false;
    }
    // A file said as written: its line (and its last percent figure) before how it ended.
    const bool written = !job.toFile || job.check == TargetCheck::created;
    if (job.toFile && written && !job.lineSaid) {
        job.lineSaid = true;
        say("Extracting %-40s", job.name.c_str());
    }
    if (job.showProgress && written && job.done.load(std::memory_order_relaxed) != 0)
        showPercent(nullptr, job.done.load(std::memory_order_relaxed), job.entry.originalSize);
    reportJob(job);
    ahead.jobs.pop_front();
    ahead.packed -= job.entry.packedSize;
    if (job.command == 'p') ahead.decoded -= job.entry.originalSize;
    if (job.toFile) {
        const auto place = ahead.places.find(job.pathKey);
        if (--place->second == 0) ahead.places.erase(place);
        const int dir = job.target.dirFd;
        const auto users = ahead.dirUsers.find(dir);
        if (--users->second == 0) {
            ahead.dirUsers.erase(users);
            if (dir != ahead.keptDir) closeFile(dir);
        }
    }
    if (ahead.jobs.empty()) {
        writeHeld(ahead.held);
        ahead.held.clear();
    }
    ahead.emitting = false;
    if (ahead.spare.size() < ahead.jobLimit && job.entry.packed.capacity() <= SPARE_BUFFER_LIMIT)
        ahead.spare.push_back(std::move(job.entry.packed));
    delete &job;
    return true;
}

// Says every job that has finished, in turn.
void takeFinishedJobs() {
    while (!ahead.jobs.empty() && takeFirstJob(false)) {
    }
}

// Waits for every job out and says them: the run's thread goes on alone.
void drainJobs() {
    while (!ahead.jobs.empty()) takeFirstJob(true);
}

// Keeps dir open for the entries that go out (-1: none); the one kept before is closed unless
// jobs out still use it.
void keepDirectory(int dir, const std::string& key) {
    if (ahead.keptDir >= 0 && ahead.dirUsers.count(ahead.keptDir) == 0) closeFile(ahead.keptDir);
    ahead.keptDir = dir;
    ahead.keptDirKey = key;
}

// Whether the current entry's data go to a worker; room is made for them when they do.
bool entryGoesOut() {
    if (!ahead.pool || (currentHeader.flags() & FLAG_CONTINUES)) return false;
    const uint32_t packed = currentHeader.packedSize();
    const uint32_t decoded = run.options->command == 'p' ? currentHeader.unpackedSize() : 0;
    if (packed > JOB_ENTRY_LIMIT || decoded > JOB_ENTRY_LIMIT) return false;
    while (!ahead.jobs.empty() &&
           (ahead.jobs.size() >= ahead.jobLimit || ahead.packed + packed > AHEAD_PACKED_LIMIT ||
            ahead.decoded + decoded > AHEAD_DECODED_LIMIT))
        takeFirstJob(true);
    return true;
}

// Hands the current entry's data to a worker: checked (t), given (p), or written to the
// temporary file of target and put in place (e, x).
void sendJob(bool toFile, const OutputFile& target, const std::string& pathKey) {
    EntryJob* const job = new EntryJob;
    job->work = runJob;
    job->large = currentHeader.unpackedSize() >= LARGE_JOB_SIZE;
    job->name = entryName();
    job->garbled = (currentHeader.flags() & FLAG_GARBLED) != 0;
    job->command = run.options->command;
    if (!ahead.spare.empty()) {
        job->entry.packed.swap(ahead.spare.back());
        ahead.spare.pop_back();
    }
    holdEntryData(run.archive, job->entry);
    if (toFile) {
        job->toFile = true;
        job->target = target;
        ++ahead.dirUsers[target.dirFd];
        job->entryTime = entryDosTime(currentHeader);
        job->lookFirst = !ahead.keptDirFresh || run.options->newerOnly || run.options->existingOnly ||
                         currentHeader.unpackedSize() >= LOOK_FIRST_SIZE;
        job->unixTime = entryUnixTime();
        job->mode = fileMode();
        job->pathKey = pathKey;
        ++ahead.places[pathKey];
    }
    job->showProgress = job->command != 'p' && ahead.percentField;
    job->before.swap(ahead.held);
    ahead.packed += job->entry.packedSize;
    if (job->command == 'p') ahead.decoded += job->entry.originalSize;
    ahead.jobs.push_back(job);
    ahead.pool->submit(*job);
    takeFinishedJobs();
}

// The directory (and last component) an entry goes to; false with a message. key: its place,
// as compared with the places of the jobs out (an entry whose place is taken waits for them).
bool placeEntry(const char* name, bool withPaths, bool isDirectory, OutputFile& target, std::string& key,
                bool goesOut = false) {
    std::vector<std::string> parts;
    switch (relativeComponents(name, parts)) {
    case NameCheck::ok: break;
    case NameCheck::parentComponent:
        problem(EXIT_ERRORS_FOUND, "%s: a \"..\" in the path, not extracted", name);
        return false;
    case NameCheck::empty:
        problem(EXIT_ERRORS_FOUND, "%s: no file name, not extracted", name);
        return false;
    case NameCheck::systemName:
        problem(EXIT_ERRORS_FOUND,
                "%s: Windows would take this name for something else (a device, a stream, a name cut at a "
                "trailing dot or space, a character it cannot hold), not extracted", name);
        return false;
    case NameCheck::tooLong:
        problem(EXIT_ERRORS_FOUND, "%s: a part of the name is longer than 255 bytes, not extracted", name);
        return false;
    }
    if (!withPaths) parts.erase(parts.begin(), parts.end() - 1);
    if (placeOut(parts, key)) drainJobs();
    const size_t dirCount = isDirectory ? parts.size() : parts.size() - 1;
    // An entry going out in the directory of the one before takes the directory kept open.
    std::string dirKey;
    if (goesOut) {
        for (size_t i = 0; i < dirCount; ++i) dirKey.append(parts[i]).push_back('\0');
        if (ahead.keptDir >= 0 && dirKey == ahead.keptDirKey) {
            target.dirFd = ahead.keptDir;
            target.sharedDir = true;
            target.name = parts.back();
            return true;
        }
    }
    size_t firstMade = dirCount;
    target.dirFd = openBelow(run.destinationFd, parts, dirCount, true, (0777 & ~run.umaskBits) | 0700, &firstMade);
    if (goesOut && target.dirFd >= 0) {
        std::string made;
        for (size_t i = 0; i < dirCount; ++i) {
            made.append(parts[i]).push_back('\0');
            if (i >= firstMade) ahead.freshDirs.insert(made);
        }
    }
    if (target.dirFd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            problem(EXIT_ERRORS_FOUND, "%s: a symbolic link or a file stands in the path, not extracted", name);
        else
            problem(EXIT_WRITE_ERROR, "Can't create the directories of %s: %s", name, strerror(errno));
        return false;
    }
    target.name = isDirectory ? "." : parts.back();
    if (goesOut) {
        keepDirectory(-1, std::string());
        ahead.keptDir = target.dirFd;
        ahead.keptDirFresh = dirCount != 0 && ahead.freshDirs.count(dirKey) != 0;
        ahead.keptDirKey.swap(dirKey);
        target.sharedDir = true;
    }
    return true;
}

void extractDirectory() {
    const char* name = entryName();
    OutputFile parent;
    std::string key;
    if (!placeEntry(name, true, false, parent, key)) return;   // says why not
    int exactMode = -1;
    if (makeDirectoryIn(parent.dirFd, parent.name.c_str(), directoryMode())) {
        say("Directory  %s\n", name);
        // Root: the stored mode exactly, once nothing more goes into the directory.
        if (run.exactModes && currentHeader.hostOs() == HOST_UNIX)
            exactMode = int(currentHeader.accessMode() & EXACT_MODE_BITS);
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
    DirectoryTime later{{}, entryUnixTime(), exactMode};
    relativeComponents(name, later.components);
    run.directoryTimes.push_back(later);
}

// Directory times, innermost first, once nothing more is written into them.
void setDirectoryTimes() {
    for (auto d = run.directoryTimes.rbegin(); d != run.directoryTimes.rend(); ++d) {
        const int fd = openBelow(run.destinationFd, d->components, d->components.size(), false, 0);
        if (fd < 0) continue;
        setUnixTime(fd, d->unixTime);
        if (d->mode >= 0) setAccessMode(fd, unsigned(d->mode));
        closeFile(fd);
    }
}

// Ends the output of the entry in hand: an extracted file is put in place when all its data
// checked; then how it went is said.
void endData(DataResult result) {
    split.active = false;
    const char* name = split.name.c_str();
    if (run.options->command == 'p') {
        if (result != DataResult::ok) {
            say("%s:", name);
            reportData(result, "standard output", currentHeader.flags() & FLAG_GARBLED);
        }
        return;
    }
    if (!split.toFile) {
        reportData(result, name, currentHeader.flags() & FLAG_GARBLED);
        return;
    }
    split.toFile = false;
    OutputFile& target = split.target;
    if (result == DataResult::ok) {
        setUnixTime(target.fd, entryUnixTime());
        setAccessMode(target.fd, fileMode());
        if (!closeChecked(target.fd)) {
            target.fd = -1;
            reportData(DataResult::writeFailed, name, currentHeader.flags() & FLAG_GARBLED);
            abandonOutput(target);
            return;
        }
        target.fd = -1;
        if (!commitOutput(target, split.mayReplace)) {
            const int saved = errno;
            say("\n");
            problem(saved == EEXIST ? EXIT_ERRORS_FOUND : EXIT_WRITE_ERROR, "Can't put %s in place: %s", name,
                    strerror(saved));
            abandonOutput(target);
            return;
        }
    }
    reportData(result, name, currentHeader.flags() & FLAG_GARBLED);
    abandonOutput(target);   // only what is left: the temporary file of a failure, the directory
}

// The data of the part in currentHeader go to the output of the entry in hand. A part that goes
// on in the next volume leaves the output open for the rest; the last one finishes it.
void giveData() {
    drainJobs();
    const DataProgress progress = run.options->command == 'p' ? DataProgress{} : progressFor();
    const DataResult result = extractEntryData(run.archive, split.fd, progress);
    if (result != DataResult::ok) {
        endData(result);
        return;
    }
    split.nextPosition += currentHeader.unpackedSize();
    if (currentHeader.flags() & FLAG_CONTINUES) {
        split.active = true;
        return;
    }
    endData(DataResult::ok);
}

// The entry in hand lacks its next part: said where its line stands, the output dropped.
void breakSplit(const char* why) {
    if (!split.active) return;
    split.active = false;
    const char command = run.options->command;
    if (command == 'l' || command == 'v') {
        listOne(split.listing);
        problem(EXIT_FATAL, "%s: %s", split.name.c_str(), why);
        return;
    }
    if (run.progressShown) say("    \b\b\b\b");
    run.progressShown = false;
    if (command == 'p') say("%s:", split.name.c_str());
    say(" %s\n", why);
    raiseExit(EXIT_FATAL);
    ++run.failures;
    if (split.toFile) {
        split.toFile = false;
        abandonOutput(split.target);
    }
}

// A part that continues the entry in hand.
void continueData() {
    const char command = run.options->command;
    if (command == 'l' || command == 'v') {
        listContinuation();
        return;
    }
    if (!isKnownMethod(int(currentHeader.method()))) {
        breakSplit("a part in the next volume has an unknown method");
        return;
    }
    if (currentHeader.firstHeaderSize() >= FIRST_HEADER_SIZE + 4 &&
        currentHeader.get32(OFS_EXT_FILE_POS) != split.nextPosition) {
        breakSplit("its parts in the volumes do not join");
        return;
    }
    giveData();
}

// The first (or only) part of a selected file entry: t, p, e, x.
void startData(bool toFile, bool withPaths) {
    if (!dataUsable()) return;
    const bool goesOut = entryGoesOut();
    const char* name = entryName();
    split.name = name;
    split.nextPosition = 0;
    split.toFile = false;
    split.fd = -1;
    if (run.options->command == 'p') {
        split.fd = standardOutputHandle();
    } else if (!toFile) {
        say("Testing    %-40s", name);
    } else {
        OutputFile target;
        std::string key;
        if (!placeEntry(name, withPaths, false, target, key, goesOut)) return;
        if (goesOut) {
            sendJob(true, target, key);   // the worker looks at what is there
            return;
        }
        bool mayReplace = false;
        const TargetCheck check = checkTarget(target, entryDosTime(currentHeader), mayReplace);
        if (check != TargetCheck::created) {
            sayTargetCheck(check, name, errno);
            return;
        }
        say("Extracting %-40s", name);
        split.target = target;
        split.toFile = true;
        split.mayReplace = mayReplace;
        split.fd = target.fd;
    }
    if (goesOut) {
        sendJob(false, OutputFile{}, std::string());
        return;
    }
    giveData();
}

void actOnEntry() {
    const unsigned type = currentHeader.fileType();
    const char command = run.options->command;
    if (command == 'l' || command == 'v') {
        listEntry();
        return;
    }
    if (type == TYPE_VOLUME_LABEL || type == TYPE_CHAPTER_LABEL) return;   // nothing to give
    if (type == TYPE_DIRECTORY) {
        if (command == 'x') extractDirectory();
        return;
    }
    if (currentHeader.flags() & FLAG_CONTINUES) run.skippedSplit = entryName();   // unless it starts
    switch (command) {
    case 't': case 'p': startData(false, false); break;
    case 'e': startData(true, false); break;
    case 'x': startData(true, true); break;
    default: break;
    }
}

// --- the walk -------------------------------------------------------------------------------------

// Finds the next block that checks, from position from on. A candidate that would run past the
// end of the file is no header: the search goes on behind it, so that intact entries further on
// are still found. False (said) when the file ends without one.
bool resynchronise(int64_t from) {
    HeaderStatus failure = HeaderStatus::found;
    if (seekStream(run.archive, from, seekStart) &&
        searchHeader(run.archive, SEARCH_UNLIMITED, currentHeader, failure, CutCandidate::isNoHeader,
                     FORMAT_MAX_BASIC_SIZE) >= 0)
        return true;
    problem(EXIT_FATAL, "No further header found: the archive ends without an end marker");
    return false;
}

// One part of an entry split across volumes: it continues the entry in hand, or it is what is
// left of one that was passed over, or (walking from a later volume) it has no beginning here.
void takeContinuation() {
    const std::string name = entryName();
    if (split.active && name == split.name) {
        continueData();
        return;
    }
    breakSplit("the next volume does not continue it");
    if (name == run.skippedSplit) {
        if (!(currentHeader.flags() & FLAG_CONTINUES)) run.skippedSplit.clear();
        return;
    }
    if (!isSelected() || !inTakenChapter()) return;
    ++run.selected;
    const char command = run.options->command;
    if (command == 'l' || command == 'v') {
        listEntry();   // listed as it stands here
        return;
    }
    if (command == 't') {
        // Each part carries its own sizes and CRC-32: one whose beginning lies in a volume
        // before is tested from here on, as the archiver tests it.
        if (!dataUsable()) {
            if (currentHeader.flags() & FLAG_CONTINUES) run.skippedSplit = name;
            return;
        }
        say("Testing    %-40s", name.c_str());
        split.name = name;
        split.nextPosition = currentHeader.firstHeaderSize() >= FIRST_HEADER_SIZE + 4
                                 ? currentHeader.get32(OFS_EXT_FILE_POS) : 0;
        split.toFile = false;
        split.fd = -1;
        giveData();
        return;
    }
    problem(EXIT_ERRORS_FOUND, "%s: continued from the volume before, skipped (start with the first volume)",
            name.c_str());
    if (currentHeader.flags() & FLAG_CONTINUES) run.skippedSplit = name;
}

// The entries of the volume open; true when its end marker was reached.
bool walkEntries() {
    for (;;) {
        const int64_t headerPos = tellStream(run.archive);
        const HeaderStatus status = readHeaderBlock(run.archive, currentHeader, FORMAT_MAX_BASIC_SIZE);
        if (status == HeaderStatus::endMarker) return true;
        if (status == HeaderStatus::truncated && headerPos >= run.archiveLength) {
            problem(EXIT_FATAL, "Unexpected end of archive: the archive ends without an end marker");
            return false;
        }
        if (status != HeaderStatus::found || currentHeader.fileType() == TYPE_MAIN_HEADER) {
            if (status == HeaderStatus::badCrc)
                problem(EXIT_HEADER_CRC, "Header CRC error! (at offset %lld)", (long long)headerPos);
            else if (status == HeaderStatus::truncated)
                problem(EXIT_FATAL, "Bad header (at offset %lld): it runs past the end of the archive",
                        (long long)headerPos);
            else
                problem(EXIT_FATAL, "Bad header (at offset %lld)", (long long)headerPos);
            if (!resynchronise(headerPos + 1)) return false;
            continue;
        }
        if (skipExtendedHeaders(run.archive) != HeaderStatus::found) {
            problem(EXIT_FATAL, "Unexpected end of archive (in the extended headers of %s)", entryName());
            return false;
        }
        const int64_t dataPos = tellStream(run.archive);
        const int64_t dataEnd = dataPos + int64_t(currentHeader.packedSize());
        if (dataEnd > run.archiveLength) {
            problem(EXIT_FATAL, "Unexpected end of archive (in the data of %s)", entryName());
            return false;
        }
        if (currentHeader.flags() & FLAG_CONTINUED) {
            takeContinuation();
        } else {
            breakSplit("the next volume does not continue it");
            if (isSelected() && inTakenChapter()) {
                ++run.selected;
                actOnEntry();
            }
        }
        if (!seekStream(run.archive, dataEnd, seekStart)) {
            problem(EXIT_FATAL, "%s", MSG_CANT_READ);
            return false;
        }
    }
}

// Opens one volume (the archive itself first) and reads its main header; false when its walk
// cannot start. missingVolume: the message when it does not exist.
bool openVolume(const std::string& name, std::string& mainComment, const char* missingVolume) {
    if (run.archive) closeStream(run.archive);
    run.volumeName = name;
    run.anotherVolume = false;
    run.countedNames = false;
    // A FIFO, a device or a directory is refused at once: the walk never waits on one.
    bool notRegular = false;
    run.archive = openRegularStream(name.c_str(), notRegular);
    if (!run.archive) {
        // The system's reason after the name; a directory is named as one.
        const int error = errno;
        const bool directory = openedADirectory(name.c_str(), notRegular ? NOT_A_REGULAR_FILE : error);
        const std::string why = directory ? "it is a directory" : notRegular ? "it is not a regular file"
                                                                           : systemReason(error);
        if (missingVolume && notRegular)
            breakSplit(("its next part is in " + name + ", which is not a regular file").c_str());
        if (missingVolume)
            problem(EXIT_CANT_OPEN, "Can't open %s, %s: %s", name.c_str(), missingVolume, why.c_str());
        else if (directory)
            problem(EXIT_CANT_OPEN, "%s is a directory", name.c_str());
        else
            problem(EXIT_CANT_OPEN, "Can't open %s: %s", name.c_str(), why.c_str());
        return false;
    }
    run.archiveLength = fileLength(streamHandle(run.archive));
    HeaderStatus failure = HeaderStatus::found;
    const int64_t first = searchHeader(run.archive, SEARCH_FIRST_LIMIT, currentHeader, failure,
                                       CutCandidate::endsSearch, FORMAT_MAX_BASIC_SIZE);
    if (first < 0) {
        if (failure == HeaderStatus::truncated)
            problem(EXIT_FATAL, "Unexpected end of archive (the main header of %s is cut short)", name.c_str());
        else
            problem(EXIT_NOT_ARCHIVE, "%s is not an ARJ archive", name.c_str());
        return false;
    }
    if (readHeaderBlock(run.archive, currentHeader, FORMAT_MAX_BASIC_SIZE) != HeaderStatus::found) {
        problem(EXIT_FATAL, "%s (no main header)", MSG_CANT_READ);
        return false;
    }
    mainComment = currentHeader.comment();
    run.anotherVolume = (currentHeader.flags() & FLAG_CONTINUES) != 0;
    run.countedNames = currentHeader.firstHeaderSize() > OFS_MAIN_FLAGS2 - BLOCK_PREFIX &&
                       (currentHeader.get8(OFS_MAIN_FLAGS2) & FLAG2_COUNTED_VOLUMES) != 0;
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

// The volume behind name: NAME.arj, NAME.a01 ... NAME.a99, NAME.100 ... NAME.999; the letter
// keeps the case of the archive's extension. Empty behind the last name of the scheme.
std::string nextVolumeName(const std::string& name) {
    size_t part = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\\') part = i + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < part) dot = name.size();
    const std::string ext = dot < name.size() ? name.substr(dot + 1) : "";
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    unsigned number = 1;
    char letter = ext.empty() ? 'a' : ext[0];
    if (ext.size() == 3 && digit(ext[1]) && digit(ext[2])) {
        if (digit(ext[0])) {
            number = unsigned(std::stoul(ext)) + 1;
            letter = 'a';
        } else {
            number = unsigned(std::stoul(ext.substr(1))) + 1;
        }
    }
    char suffix[16];
    if (number > 999) return "";
    if (number < 100)
        snprintf(suffix, sizeof suffix, ".%c%02u", letter, number);
    else
        snprintf(suffix, sizeof suffix, ".%03u", number);
    return name.substr(0, dot) + suffix;
}

// The volume behind name when the volumes are named by counting: the last three characters of
// the name part before its extension are the count. Three digits count up (NAME286.ARJ,
// NAME287.ARJ); anything else is the first volume, and 001 takes its place (NAMEVOLN.ARJ,
// NAME001.ARJ; a shorter name part is replaced whole). Empty behind 999.
std::string nextCountedVolumeName(const std::string& name) {
    size_t part = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\\') part = i + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < part) dot = name.size();
    const size_t start = dot - part >= 3 ? dot - 3 : part;
    const std::string count = name.substr(start, dot - start);
    unsigned number = 1;
    if (count.size() == 3 && count.find_first_not_of("0123456789") == std::string::npos) {
        number = unsigned(std::stoul(count)) + 1;
        if (number > 999) return "";
    }
    char digits[8];
    snprintf(digits, sizeof digits, "%03u", number);
    return name.substr(0, start) + digits + name.substr(dot);
}

int runArjj(const ArjjOptions& options, FILE* messages) {
    run = RunState{};
    split = SplitEntry{};
    ahead.jobs.clear();
    ahead.held.clear();
    ahead.places.clear();
    ahead.spare.clear();
    ahead.dirUsers.clear();
    ahead.freshDirs.clear();
    ahead.keptDir = -1;
    ahead.keptDirFresh = false;
    ahead.packed = ahead.decoded = 0;
    ahead.emitting = false;
    const char command = options.command;
    if (options.threads > 1 && (command == 't' || command == 'e' || command == 'x' || command == 'p')) {
        ahead.pool = std::make_unique<EntryPool>(options.threads);
        ahead.jobLimit = std::min(options.threads * JOBS_PER_WORKER, JOBS_AT_MOST);
        ahead.percentField = !options.noProgress && isConsole(messages);
    }
    run.options = &options;
    run.nameMatched.assign(options.names.size(), false);
    run.out = messages;
    run.umaskBits = creationMask();
    run.exactModes = runsAsSuperUser();
    setGarblePassword(options.password.empty() ? nullptr : options.password.c_str());

    const bool extracting = options.command == 'e' || options.command == 'x';
    std::string mainComment;
    if ((!extracting || openDestination()) && openVolume(options.archiveName, mainComment, nullptr)) {
        run.mainHeader = currentHeader;
        run.archiveChapter = lastChapter(currentHeader);
        const bool listing = options.command == 'l' || options.command == 'v';
        if (listing && options.json)
            fputs(jsonArchiveLine(run.mainHeader, options.archiveName.c_str(), options.command == 'v').c_str(), stdout);
        else if (listing)
            listHeading(run.out, options.archiveName.c_str(), mainComment.c_str(), options.command == 'v',
                        run.archiveChapter);
        // Volume after volume while each says that another follows (or an entry goes on).
        while (walkEntries() && (run.anotherVolume || split.active)) {
            const std::string previous = run.volumeName;
            const bool counted = run.countedNames;
            std::string next = counted ? nextCountedVolumeName(previous) : nextVolumeName(previous);
            if (next.empty()) {
                breakSplit("no volume can follow the last one");
                problem(EXIT_FATAL, "%s says that another volume follows, but no volume name comes after it",
                        previous.c_str());
                break;
            }
            if (!counted && !nameExists(next.c_str())) {   // the volumes may have the other letter case
                std::string other = next;
                const size_t dot = other.rfind('.');
                other[dot + 1] = char(other[dot + 1] ^ 0x20);
                if (nameExists(other.c_str())) next = other;
            }
            if (!nameExists(next.c_str()))
                breakSplit(("its next part is in " + next + ", which is missing").c_str());
            // The workers close files, which looks through the open streams: none opens meanwhile.
            drainJobs();
            std::string ignored;
            const std::string why = "the volume that follows " + previous;
            if (!openVolume(next, ignored, why.c_str())) break;
        }
        breakSplit("the rest of it is in a volume that cannot be read");
        drainJobs();
        const bool extractingNames = options.command == 'e' || options.command == 'x';
        if (reportUnmatchedNames(options.names, run.nameMatched, extractingNames, run.out) != 0)
            raiseExit(EXIT_ERRORS_FOUND);
        if (options.command == 'x') setDirectoryTimes();
        if (listing) {
            if (!options.json) listTotals(run.out, run.listed, run.totalOriginal, run.totalPacked);
        } else if (options.command != 'p') {
            if (run.otherChapters != 0)
                say("%5u entr%s of earlier chapters left out: a chapter archive gives the entries of its last "
                    "chapter, %u\n", run.otherChapters, run.otherChapters == 1 ? "y" : "ies", run.archiveChapter);
            say("%5u entr%s", run.selected, run.selected == 1 ? "y" : "ies");
            if (run.worst == EXIT_OK) say(", all OK\n");
            else say(", exit code %d\n", run.worst);
        }
    }
    drainJobs();
    keepDirectory(-1, std::string());
    ahead.pool.reset();
    if (run.archive) closeStream(run.archive);
    if (run.destinationFd >= 0) closeFile(run.destinationFd);
    run.archive = nullptr;
    run.destinationFd = -1;
    return run.worst;
}

namespace {

constexpr unsigned MAX_THREADS = 256;
// A temporary file for each worker and one for the run's own thread.
static_assert(MAX_THREADS < TEMPORARY_FILES_AT_ONCE);

// PLOV_THREADS, as the archiver reads it: unset or empty, every core the process may run on.
// False (said) for a value that is no count.
bool threadsFromEnvironment(unsigned& threads) {
#ifdef PLOV_SINGLE_THREAD
    threads = 1;
    return true;
#else
    const char* const value = getEnvironment("PLOV_THREADS");
    if (value == nullptr || *value == '\0') {
        threads = availableCores();
        return true;
    }
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end != '\0' || n < 1 || n > long(MAX_THREADS)) {
        printShown(stdout, "PLOV_THREADS must be a number from 1 to %u: %s\n", MAX_THREADS, value);
        return false;
    }
    threads = unsigned(n);
    return true;
#endif
}

}  // namespace

int arjjMain(int argc, const char* const* argv) {
    bannerPrinter = nullptr;   // a fatal stop inside the shared modules prints no banner: arjj has none
    ArjjOptions options;
    std::string error;
    if (!parseArjjArguments(argc, argv, options, error)) {
        printShown(stdout, "%s\n", error.c_str());
        return EXIT_USER_ERROR;
    }
    if (options.command == 'h') {
        fputs(ARJJ_USAGE, stdout);
        return EXIT_OK;
    }
    if (options.command == 'V') {
        fputs(ARJJ_VERSION, stdout);
        return EXIT_OK;
    }
    if (options.askPassword) {
        char typed[256];
        if (!askPasswordOnTerminal("Enter password: ", typed, sizeof typed)) {
            printShown(stdout, "-g? asks for the password on the terminal, and there is none\n");
            return EXIT_USER_ERROR;
        }
        options.password = typed;
        memset(typed, 0, sizeof typed);
    }
    if (options.command == 'd') return runDelete(options);
    const char command = options.command;
    if ((command == 't' || command == 'e' || command == 'x' || command == 'p') && !threadsFromEnvironment(options.threads))
        return EXIT_USER_ERROR;
    std::set_new_handler(stopOutOfMemory);
    // Ended from outside (a break, a closed terminal, a termination request): no partial file
    // is left in the destination.
    // p and --json give standard output to the data; the messages go to standard error then.
    const bool messagesToError = options.command == 'p' || options.json;
    static const std::string breakLine = std::string("\n") + MSG_BREAK + "\n";
    static const std::string terminateLine = std::string("\n") + MSG_TERMINATE + "\n";
    installImmediateStop(removeTemporaryOnSignal, EXIT_FATAL,
                         {breakLine.c_str(), terminateLine.c_str(), messagesToError});
    return runArjj(options, messagesToError ? stderr : stdout);
}
