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
// A file that cannot be opened or read is left out (a replaced entry keeps its old copy) and
// named in a non-fatal error: what was written of it is cut off again. Every other failure
// ends the run through fatalError, which abandons the temporary archive, so a run either
// commits a complete archive or leaves the one on disk as it was.
#include "front/run_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/archive_rewrite.h"
#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/header_reader.h"
#include "archive/run_values.h"
#include "base/messages.h"
#include "base/terminal_text.h"
#include "front/banner.h"
#include "front/progress.h"
#include "front/progress_window.h"
#include "front/run_settings.h"
#include "pack/engine.h"
#include "pack/pack_pool.h"
#include "pack/split_entry.h"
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

// Parallel compression (more than one thread). The entries the run will compress are known
// before it writes the first one (planEntries); the main thread reads each file once, ahead of
// the writing, keeping runEngine's window in step with replayWindow, and the pool compresses
// it. Headers, the stored-or-compressed decision, garbling, every write and every console line
// stay here, in entry order. A file too large to hold in memory is compressed when its turn
// comes, its parse spread over the workers in pieces (serially at the greedy levels); the
// reading ahead waits for it, since its window is needed next.
//
// Small entries go to the workers in batches instead (SmallBatch): a worker opens and reads
// the files of a run of them itself, takes their CRCs, and compresses them one after another.
// What an entry takes from the entries before it is only the window bytes just past its end,
// which those entries left; the worker finds them by replaying its entries' reads over the
// window as the batch before left it (each batch hands on the whole window to the next, and
// the main thread takes the last one's before it reads another entry itself). The reading of
// the files, their CRCs and their compression leave the main thread; the results, the states
// and every decision over them are the ones the main thread's own reading would give.
constexpr unsigned MAX_THREADS = 256;
constexpr uint32_t LARGEST_HELD = 16u << 20;     // larger entries are compressed in pieces
constexpr uint64_t HELD_BUDGET = 96u << 20;     // input bytes read ahead at most (one entry more)

struct SmallBatch;

struct PlannedEntry {
    enum class State { waiting, submitted, split, cantOpen, cantRead, serial };
    FileEntry* entry = nullptr;
    // Non-null: the entry is read and compressed in this batch; the fields below and the job's
    // are the worker's until job.done.
    std::shared_ptr<SmallBatch> batch;
    uint64_t held = 0;           // what the entry adds to plan.heldBytes
    bool endsJob = false;        // the last entry of a job handed to the pool (plan.jobsAhead)
    State state = State::waiting;
    int error = 0;               // cantOpen, cantRead: the errno of the failure
    uint32_t crc = 0;
    uint32_t size = 0;           // bytes read
    size_t drawn = 0;            // progress reports of the job drawn so far
    bool changed = false;        // the file was written to while it was read
    bool asText = false;         // -t1: read in text mode (false: it is no text, read binary)
    FileStamp stamp;             // the version read
    PackJob job;
    std::unique_ptr<HeldSplit> split;   // state split: its pieces, handed out when it was read
};

unsigned runThreads = 1;

// The plan of the parallel run: the entries it compresses, how far the reading ahead and the
// writing have come through them, and the pool that compresses them.
struct ReadAheadPlan {
    PackPool* pool = nullptr;
    std::vector<std::unique_ptr<PlannedEntry>> entries;
    size_t nextTaken = 0;       // the next planned entry addFile meets
    size_t nextRead = 0;        // the next planned entry to read ahead
    uint64_t heldBytes = 0;     // input bytes of the entries read and not yet written
    uint64_t plannedBytes = 0;  // of all planned entries, as selected
    bool splitAhead = false;    // an entry read ahead is being parsed in pieces
    size_t jobsAhead = 0;       // jobs handed to the pool whose entries are not all written
};
// The run's plan, one per run as runEngine is. Neither it nor its pool is destroyed on a fatal
// stop: exit ends the workers, which may still be compressing a planned entry while the
// process ends.
ReadAheadPlan& plan = *new ReadAheadPlan;
uint32_t entryTotal = 0;   // the current entry's size as selected, for the percent field

void showProgress(void*, uint32_t consumed) { updateProgress(consumed, entryTotal); }

void toArchive(void*, const uint8_t* bytes, uint32_t count) { writePacked(bytes, count); }

// PLOV_THREADS, or every core the process may run on. 1 compresses on the main thread alone,
// as a build without threads (PLOV_SINGLE_THREAD) always does: the bytes are the same.
unsigned threadCount() {
    const char* const value = getEnvironment("PLOV_THREADS");
    if (value == nullptr || *value == '\0') return SINGLE_THREAD ? 1 : availableCores();
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end != '\0' || n < 1 || n > long(MAX_THREADS))
        fatalError(EXIT_USER_ERROR, "PLOV_THREADS must be a number from 1 to %u: %s", MAX_THREADS, value);
    return SINGLE_THREAD ? 1 : unsigned(n);
}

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
    runThreads = threadCount();
}

// With more than one thread, once the entries the run compresses are known: the workers, as
// many as the bytes give work to (a few, for an update of one small file), up to runThreads.
void makePool(uint64_t bytes) {
    constexpr uint64_t WORKER_SHARE = 256u << 10;
    const uint64_t wanted = bytes / WORKER_SHARE + 1;
    const EngineParams& params = runEngine->params;
    runThreads = wanted < runThreads ? unsigned(wanted) : runThreads;
    plan.pool = new PackPool(params, runThreads);
}

// The file of the entry being written, read through the engine's reader (or the store reader);
// the percent field follows the stored copy as it follows the compression.
class FileInput final : public EntryInput {
public:
    explicit FileInput(InputReader& reader) : reader_(reader) {}
    uint32_t bytesRead() const override { return reader_.byteCount; }
    uint32_t crc() const override { return inputCrc(reader_); }
    void restart() override {
        const bool rewound = seekFile(reader_.handle, 0);
        const int error = errno;
        startInput(reader_, reader_.handle);
        if (!rewound) reader_.failure = error != 0 ? error : EIO;   // nothing more is read
    }
    uint32_t read(uint8_t* buffer, uint32_t count) override {
        const uint32_t got = readInput(reader_, buffer, count);
        if (got != 0) updateProgress(reader_.byteCount, entryTotal);
        return got;
    }

private:
    InputReader& reader_;
};

// The bytes read ahead for an entry: the stored copy is made from them too, so a file is read
// once and the archive holds what was seen, whatever happens to the file meanwhile.
class LoggedInput final : public EntryInput {
public:
    explicit LoggedInput(const PlannedEntry& p) : p_(p), delivered_(p.size) {}
    uint32_t bytesRead() const override { return delivered_; }
    uint32_t crc() const override { return p_.crc; }
    void restart() override { delivered_ = 0; }
    uint32_t read(uint8_t* buffer, uint32_t count) override {
        const uint32_t left = p_.size - delivered_;
        const uint32_t got = count < left ? count : left;
        std::memcpy(buffer, p_.job.input.bytes.data() + delivered_, got);
        delivered_ += got;
        if (got != 0) updateProgress(delivered_, entryTotal);
        return got;
    }

private:
    const PlannedEntry& p_;
    uint32_t delivered_;
};

// Whether addFile runs the compressor on this entry.
bool compresses(const FileEntry& entry) {
    return runEngine != nullptr && (entry.attributes & NOT_A_FILE) == 0 &&
           !settings.storeList.matches(fullName(entry));
}

// Whether the file open on handle, stamped at its opening (stamped false: no stamp could be
// had), was written to while it was read: a torn copy, perhaps, so the run must not end as if
// all were well. (Text mode reads fewer bytes than the file holds: there only the file itself
// tells.)
bool changedWhileRead(int handle, bool stamped, const FileStamp& opened, uint32_t bytesRead, bool asText) {
    FileStamp now;
    if (stamped && stampOfOpenFile(handle, now) &&
        (now.size != opened.size || now.modified != opened.modified ||
         (!asText && int64_t(bytesRead) != opened.size)))
        return true;
    // Read up to its limit (readLimit): a file that has more to give than it had then.
    uint8_t more;
    return stamped && int64_t(bytesRead) >= opened.size && readFile(handle, &more, 1) > 0;
}

// -t1: whether text mode gives back every byte of the file open on handle but its carriage
// returns and a Ctrl-Z that ends it: no NUL byte (no text holds one) and no Ctrl-Z before its
// last byte (text mode would end the file there). Reads from the handle's position, the start,
// until a byte tells or the file ends; a read that fails puts its errno in error.
bool holdsOnlyText(int handle, int& error) {
    constexpr uint8_t CTRL_Z = 0x1A;
    constexpr uint32_t SCAN_SIZE = 256u << 10;
    static uint8_t* const buffer = new uint8_t[SCAN_SIZE];
    bool endedByCtrlZ = false;   // the bytes so far end with a Ctrl-Z
    for (;;) {
        const long got = readFile(handle, buffer, SCAN_SIZE);
        if (got < 0) {
            error = errno != 0 ? errno : EIO;
            return false;
        }
        if (got == 0) return true;
        if (endedByCtrlZ || std::memchr(buffer, 0, size_t(got)) != nullptr) return false;
        const void* const ctrlZ = std::memchr(buffer, CTRL_Z, size_t(got));
        if (ctrlZ != nullptr && ctrlZ != buffer + got - 1) return false;
        endedByCtrlZ = ctrlZ != nullptr;
    }
}

// Puts the file just opened (in binary mode) at its start for its entry: in text mode for -t1
// when it is text, else binary; asText says which. Returns 0, or the errno of the read or the
// seek that failed (the file is then left out, as one that cannot be read).
int chooseReadMode(int handle, bool& asText) {
    asText = false;
    if (settings.fileTypeSwitch != 1) return 0;
    int error = 0;
    const bool text = holdsOnlyText(handle, error);
    if (error != 0) return error;
    errno = 0;
    if (text ? !restartInTextMode(handle) : !seekFile(handle, 0)) return errno != 0 ? errno : EIO;
    asText = text;
    return 0;
}

// The note for a file -t1 could not read as text (beside the framed window, which steps aside).
void noteReadAsBinary(const char* name) {
    hideWindow();
    printShown(stdout, "%s is not text (a NUL byte, or a Ctrl-Z before its end): archived in binary mode\n",
               name);
    showWindow();
}

// The most an entry's reading delivers: what the file held when it was opened, so that a file
// that grows meanwhile (a log being written, or worse) is read in bounded time and memory,
// archived as it was then and said to have changed; the format's 4 GB at most. And what a
// read ahead may hold.
uint32_t readLimit(bool stamped, const FileStamp& opened, uint32_t most) {
    return stamped && opened.size < int64_t(most) ? uint32_t(opened.size) : most;
}

// The pieces a large entry is cut into: a few per worker, so that they end about together; at
// most 2 MB, since a piece under way holds about three times its size
// (pieces of an entry read ahead may be smaller: it is held in memory whole anyway).
uint32_t pieceSize(uint32_t size, bool held) {
    const uint32_t SMALLEST = held ? 512u << 10 : 1u << 20, LARGEST = 2u << 20;
    const uint32_t even = size / (2 * runThreads);
    return even < SMALLEST ? SMALLEST : even > LARGEST ? LARGEST : even;
}

// Whether an entry read ahead is parsed in pieces on all workers rather than whole by one: one
// larger than a worker's share of the run, which one worker would finish long after the rest;
// one at a time (the pieces hold memory; the next goes whole, with the same bytes).
bool splitsHeld(const PlannedEntry& p) {
    constexpr uint32_t SPLIT_FROM = 1u << 20;
    return splitsEntries(*runEngine) && !plan.splitAhead && p.size >= SPLIT_FROM &&
           p.size >= plan.plannedBytes / runThreads;
}

// Reads one planned entry: its file goes through runEngine's reader into the log, and the
// window moves on as its compression would move it. False: the entry is compressed here at
// its turn, and nothing behind it can be read before.
bool readPlanned(PlannedEntry& p) {
    const char* name = fullName(*p.entry);
    FileStamp opened;
    const int handle = openInputFile(name, false, &opened);
    if (handle < 0) {
        p.state = PlannedEntry::State::cantOpen;   // reported when its turn comes
        p.error = errno;
        return true;
    }
    const bool stamped = opened.size >= 0;
    if (p.entry->size > LARGEST_HELD || (stamped && opened.size > int64_t(LARGEST_HELD))) {
        closeFile(handle);
        p.state = PlannedEntry::State::serial;
        return false;
    }
    if (const int error = chooseReadMode(handle, p.asText); error != 0) {
        closeFile(handle);
        p.state = PlannedEntry::State::cantRead;   // reported when its turn comes
        p.error = error;
        return true;
    }
    InputReader& reader = runEngine->input;
    startInput(reader, handle);
    p.job.input.bytes.reserve(p.entry->size);
    reader.record = &p.job.input;
    // What is held stays within its bound however long the file grows meanwhile.
    reader.limit = readLimit(stamped, opened, LARGEST_HELD);
    replayWindow(runEngine->finder, reader);
    reader.record = nullptr;
    if (reader.failure != 0) {
        // The window has moved on as far as the file was read, as a serial run's would.
        closeFile(handle);
        p.state = PlannedEntry::State::cantRead;   // reported when its turn comes
        p.error = reader.failure;
        p.job.input = ReadLog{};
        return true;
    }
    p.changed = changedWhileRead(handle, stamped, opened, reader.byteCount, p.asText);
    p.stamp = stamped ? opened : FileStamp{};
    closeFile(handle);
    const MatchFinder& mf = runEngine->finder;
    std::memcpy(p.job.windowTail, mf.window + mf.curPos + mf.bytesAhead, STALE_TAIL);
    p.crc = inputCrc(reader);
    p.size = reader.byteCount;
    p.job.keepLimit = p.entry->size;   // the header's original size when the data are written
    plan.heldBytes += p.size;
    p.held = p.size;
    p.endsJob = true;
    ++plan.jobsAhead;
    if (splitsHeld(p)) {
        p.state = PlannedEntry::State::split;
        p.split = std::make_unique<HeldSplit>(*runEngine, *plan.pool, p.job.input, p.job.windowTail,
                                              SplitShape{pieceSize(p.size, true)});
        plan.splitAhead = true;
    } else {
        p.state = PlannedEntry::State::submitted;
        plan.pool->submit(p.job);
    }
    return true;
}

// A batch of small entries, handed to one worker as one job.
constexpr uint32_t BATCHED_LARGEST = 64u << 10;   // entries up to this size (as selected)
constexpr size_t BATCH_ENTRIES = 64;             // a batch holds at most this many
constexpr uint64_t BATCH_BYTES = 512u << 10;     //   and stops growing at this many bytes
constexpr size_t WINDOW_BYTES = sizeof(MatchFinder::window);
constexpr size_t BATCH_WEIGHT = 2;               // what a batch counts in plan.jobsAhead

struct SmallBatch {
    // Filled by the main thread before the batch is submitted.
    std::vector<PlannedEntry*> entries;
    std::vector<std::string> names;        // their files' names (fullName's buffer is the main thread's)
    std::shared_ptr<SmallBatch> previous;  // the batch whose window this one starts from,
    std::unique_ptr<uint8_t[]> start;      //   or else the window it starts from
    // Filled by the worker: the window as the last entry leaves it, once windowReady.
    std::unique_ptr<uint8_t[]> window;
    bool windowReady = false;              // under batchLock
    PackJob job;                           // the pool's: the worker runs runBatch on it
};
PoolLock batchLock;
PoolCondition batchWindowReady;
std::shared_ptr<SmallBatch> lastBatch;   // whose window the main thread's engine has not taken

// Whether an entry goes in a batch. -t1 reads through the platform's text streams, which the
// main thread keeps; such entries are read there, one at a time.
bool batched(const PlannedEntry& p) {
    return p.entry->size <= BATCHED_LARGEST && settings.fileTypeSwitch != 1;
}

// A worker's reading of one entry of a batch, as readPlanned reads it (binary, since -t1 is not
// batched), through the worker's own reader and window. The window bytes are the worker's, not
// the run's: only the sizes of the reads count here (they depend on the byte counts alone).
void readBatched(Engine& engine, PlannedEntry& p, const std::string& name) {
    FileStamp opened;
    const int handle = openInputFile(name.c_str(), false, &opened);
    if (handle < 0) {
        p.state = PlannedEntry::State::cantOpen;
        p.error = errno;
        return;
    }
    const bool stamped = opened.size >= 0;
    InputReader& reader = engine.input;
    startInput(reader, handle);
    reader.record = &p.job.input;
    // A file that grew past its bound since it was selected is archived as far as it was read
    // and named as changed.
    reader.limit = readLimit(stamped, opened, LARGEST_HELD);
    replayWindow(engine.finder, reader);
    reader.record = nullptr;
    reader.limit = UINT32_MAX;
    if (reader.failure != 0) {
        // The run's window moves on as far as the file was read: the log stays until then.
        closeFile(handle);
        p.state = PlannedEntry::State::cantRead;
        p.error = reader.failure;
        return;
    }
    p.changed = changedWhileRead(handle, stamped, opened, reader.byteCount, false);
    p.stamp = stamped ? opened : FileStamp{};
    closeFile(handle);
    p.crc = inputCrc(reader);
    p.size = reader.byteCount;
    p.state = PlannedEntry::State::submitted;
}

// The work of a batch on a worker's engine: the files are read, then (the batch before having
// handed on its window) each entry's reads are replayed over the run's window, which gives the
// bytes past its end, then the entries are compressed in order, each marked done as it is.
// Whatever stops the worker is recorded in the entries it reaches, which end the run at their
// turn; the window is handed on in any case, so that no later batch waits for ever.
void runBatch(Engine& engine, void* context) {
    SmallBatch& batch = *static_cast<SmallBatch*>(context);
    for (size_t i = 0; i < batch.entries.size(); ++i) {
        PlannedEntry& p = *batch.entries[i];
        try {
            readBatched(engine, p, batch.names[i]);
        } catch (...) {
            recordStop(p.job);
            p.state = PlannedEntry::State::submitted;
        }
        engine.input.record = nullptr;
        engine.input.limit = UINT32_MAX;
    }
    MatchFinder& mf = engine.finder;
    {
        PoolWaitHold hold(batchLock);
        if (batch.previous != nullptr) {
            batchWindowReady.wait(hold, [&batch] { return batch.previous->windowReady; });
            std::memcpy(mf.window, batch.previous->window.get(), WINDOW_BYTES);
        } else {
            std::memcpy(mf.window, batch.start.get(), WINDOW_BYTES);
        }
    }
    batch.previous.reset();
    batch.start.reset();
    try {
        for (PlannedEntry* p : batch.entries) {
            if (p->state == PlannedEntry::State::cantOpen || p->job.failed) continue;
            startReplay(engine.input, p->job.input, nullptr);
            replayWindow(mf, engine.input);
            std::memcpy(p->job.windowTail, mf.window + mf.curPos + mf.bytesAhead, STALE_TAIL);
        }
        batch.window = std::make_unique<uint8_t[]>(WINDOW_BYTES);
        std::memcpy(batch.window.get(), mf.window, WINDOW_BYTES);
    } catch (...) {
        for (PlannedEntry* p : batch.entries) {
            if (p->job.failed) continue;
            recordStop(p->job);
            p->state = PlannedEntry::State::submitted;
        }
    }
    engine.input.replay = nullptr;
    {
        PoolHold hold(batchLock);
        batch.windowReady = true;
    }
    batchWindowReady.notify_all();
    for (PlannedEntry* p : batch.entries) {
        if (p->state == PlannedEntry::State::cantRead) p->job.input = ReadLog{};
        if (p->state == PlannedEntry::State::submitted && !p->job.failed) compressJob(engine, p->job);
        plan.pool->markDone(p->job);
    }
}

// Hands the small entries from plan.nextRead on to a worker, as many as a batch takes.
void submitBatch() {
    auto batch = std::make_shared<SmallBatch>();
    uint64_t bytes = 0;
    while (plan.nextRead < plan.entries.size() && batch->entries.size() < BATCH_ENTRIES && bytes < BATCH_BYTES &&
           batched(*plan.entries[plan.nextRead])) {
        PlannedEntry& p = *plan.entries[plan.nextRead++];
        p.batch = batch;
        p.held = p.entry->size;
        p.job.keepLimit = p.entry->size;   // the header's original size when the data are written
        // The buffers are made here, where they are freed: memory a worker took would be given
        // back to that worker's heap under its lock, while it takes more there.
        p.job.input.bytes.reserve(p.entry->size);
        p.job.input.reads.reserve(4);
        p.job.packed.reserve(p.entry->size / 2 + 64);   // text packs to less than half
        p.job.progress.reserve(4);
        plan.heldBytes += p.held;
        bytes += p.held;
        batch->entries.push_back(&p);
        batch->names.emplace_back(fullName(*p.entry));
    }
    // A batch holds as much as several entries read one by one: it counts twice.
    batch->entries.back()->endsJob = true;
    plan.jobsAhead += BATCH_WEIGHT;
    if (lastBatch != nullptr) {
        batch->previous = lastBatch;
    } else {
        batch->start = std::make_unique<uint8_t[]>(WINDOW_BYTES);
        std::memcpy(batch->start.get(), runEngine->finder.window, WINDOW_BYTES);
    }
    lastBatch = batch;
    batch->job.work = runBatch;
    batch->job.workContext = batch.get();
    plan.pool->submit(batch->job);
}

// Gives the main thread's engine the window the batches handed to the pool leave: false while
// the last of them has not read its files yet (the reading ahead then waits).
bool takeBatchWindow() {
    if (lastBatch == nullptr) return true;
    {
        PoolHold hold(batchLock);
        if (!lastBatch->windowReady) return false;
    }
    MatchFinder& mf = runEngine->finder;
    std::memcpy(mf.window, lastBatch->window.get(), WINDOW_BYTES);
    mf.headsUsedEnd = HEADS_UNKNOWN;   // the heads no longer belong to the bytes in the window
    lastBatch.reset();
    return true;
}

// Reads ahead while the budget allows.
void readAhead() {
    const size_t most = 4 * size_t(runThreads) + 2;
    while (plan.nextRead < plan.entries.size() &&
           (plan.nextRead == plan.nextTaken || (plan.jobsAhead < most && plan.heldBytes < HELD_BUDGET))) {
        PlannedEntry& p = *plan.entries[plan.nextRead];
        if (p.state == PlannedEntry::State::serial) return;   // read at its turn
        if (batched(p)) {
            submitBatch();
            continue;
        }
        if (!takeBatchWindow()) return;
        if (!readPlanned(p)) return;
        ++plan.nextRead;
    }
}

// Draws the progress reports of the entry's compression not drawn yet.
void drawProgress(PlannedEntry& p) {
    std::vector<uint32_t> reports;
    {
        PoolHold hold(p.job.progressLock);
        reports.assign(p.job.progress.begin() + long(p.drawn), p.job.progress.end());
    }
    p.drawn += reports.size();
    for (uint32_t consumed : reports) updateProgress(consumed, entryTotal);
}

// What addFile does on the main thread while a worker compresses its entry.
void whileWaiting(void* context, const PackJob&) {
    pollSignals();
    drawProgress(*static_cast<PlannedEntry*>(context));
    readAhead();
}

// What the main thread does while a worker reads and compresses the batch of its entry.
void whileBatched(void*, const PackJob&) {
    pollSignals();
    readAhead();
}

// What the main thread does while the workers parse the pieces of a large entry (reading
// ahead waits behind it: its window is needed first).
void whileSplitting(void*, const PackJob&) { pollSignals(); }


// The planned entry addFile has reached; the plan and the run's own walk must agree.
PlannedEntry& takePlanned(const FileEntry& entry) {
    if (plan.nextTaken >= plan.entries.size() || plan.entries[plan.nextTaken]->entry != &entry)
        internalError("entry order differs from the plan");
    readAhead();
    return *plan.entries[plan.nextTaken];
}

void releasePlanned() {
    PlannedEntry& p = *plan.entries[plan.nextTaken];
    plan.heldBytes -= p.held;
    if (p.endsJob) plan.jobsAhead -= p.batch != nullptr ? BATCH_WEIGHT : 1;
    // The batch outlives its job: the pool is done with it before the last reference goes.
    if (p.endsJob && p.batch != nullptr) plan.pool->wait(p.batch->job);
    plan.entries[plan.nextTaken].reset();
    ++plan.nextTaken;
    readAhead();
}

// stamp: of the file as opened for this entry (its access and creation times), or null.
// asText: -t1 reads the file as text; a file it reads in binary mode is stored as binary.
NewEntryValues headerValues(const FileEntry& entry, const FileStamp* stamp = nullptr,
                            bool asText = settings.fileTypeSwitch == 1) {
    NewEntryValues values;
    if (stamp != nullptr) {
        values.accessTime = stamp->accessTime;
        values.creationTime = stamp->creationTime;
    }
    values.storedName = storedName(entry);
    values.fileTime = entry.headerTime;   // the platform's, for the host byte of new headers
    values.size = entry.size;
    values.attributes = entry.attributes;
    values.accessMode = entry.headerMode;
    values.method = unsigned(settings.methodSwitch);
    values.fileType = settings.fileTypeSwitch == 1 && !asText ? TYPE_BINARY : unsigned(settings.fileTypeSwitch);
    values.maxDistance = uint32_t(settings.maxDistance);
    return values;
}

// A file that could not be opened or read is left out of the archive, named with the
// system's reason; the run goes on and ends with the error count.
bool leaveOut(const char* name, bool opening, int error) {
    reportError(EXIT_ERRORS_FOUND, opening ? "Can't open %s: %s" : "Can't read %s: %s", name, systemReason(error));
    return false;
}

// Takes back everything written for the entry begun with buildFileHeader: the new archive is
// cut back to its header's start, the header record is the one held before (for a replaced
// entry the old entry's, to be copied now), and the old archive stands at its extended
// headers again.
void undoEntry(const HeaderRecord& before, bool replacing) {
    const auto start = currentHeader.newHeaderPos;
    newArchive.flush();
    newArchive.seek(start, seekStart);
    newArchive.truncate(start);
    currentHeader = before;
    if (replacing) oldArchive.seek(before.oldExtPos, seekStart);
}

// Where the entry's data start in the new archive, as the encoder takes it: it only aligns its
// output pieces on multiples of a power of two far below 4 GiB, so the low 32 bits tell it all
// in an archive of any size.
uint32_t encoderPosition() { return uint32_t(uint64_t(newArchive.tell())); }

// Writes one entry into the new archive. replacing: the entry takes the place of the old entry
// whose header is the current header. lineFormat: one of the three verb formats above.
// False: the file could not be opened or read, which was reported; the new archive holds
// nothing of it, and for a replaced entry the current header is the old entry's again. Every
// other failure is fatal.
bool addFile(FileEntry& entry, bool replacing, const char* lineFormat) {
    beginFile(entry, lineFormat);
    if ((entry.attributes & NOT_A_FILE) != 0) {
        buildFileHeader(headerValues(entry), replacing);
        endFile();
        return true;
    }
    // Reading ahead merges other entries' names into fullName's buffer: a copy of its own.
    const std::string name = fullName(entry);
    PlannedEntry* p = plan.pool != nullptr && compresses(entry) ? &takePlanned(entry) : nullptr;
    if (p != nullptr && p->batch != nullptr) plan.pool->wait(p->job, whileBatched);
    if (p != nullptr &&
        (p->state == PlannedEntry::State::cantOpen || p->state == PlannedEntry::State::cantRead)) {
        const bool opening = p->state == PlannedEntry::State::cantOpen;
        const int error = p->error;
        releasePlanned();
        return leaveOut(name.c_str(), opening, error);
    }
    // The header record as it stands, to come back to when the file fails to read.
    static HeaderRecord& before = *new HeaderRecord;
    before = currentHeader;
    bool changed = false;
    bool readAsBinary = false;   // -t1 on a file that is not text
    if (p != nullptr && p->state == PlannedEntry::State::split) {
        entryTotal = entry.size;
        resetFileBar();
        readAsBinary = settings.fileTypeSwitch == 1 && !p->asText;
        buildFileHeader(headerValues(entry, &p->stamp, p->asText), replacing);
        // Only the engine's encoder is taken: the reading ahead goes on meanwhile.
        p->split->finish(encoderPosition(), whileWaiting, p);
        p->split.reset();
        plan.splitAhead = false;
        LoggedInput input(*p);
        finishEntry(input);
        changed = p->changed;
        entry.stamp = p->stamp;
        releasePlanned();
    } else if (p != nullptr && p->state == PlannedEntry::State::submitted) {
        entryTotal = entry.size;
        resetFileBar();
        readAsBinary = settings.fileTypeSwitch == 1 && !p->asText;
        buildFileHeader(headerValues(entry, &p->stamp, p->asText), replacing);
        PackJob& job = p->job;
        plan.pool->wait(job, whileWaiting, p);
        drawProgress(*p);
        raiseFailure(job);
        if (job.packedTotal < job.keepLimit) {
            writePacked(job.packed.data(), uint32_t(job.packedTotal));
        } else {
            currentHeader.setPackedSize(job.packedTotal > UINT32_MAX ? UINT32_MAX : uint32_t(job.packedTotal));
        }
        LoggedInput input(*p);
        finishEntry(input);
        changed = p->changed;
        entry.stamp = p->stamp;
        releasePlanned();
    } else {
        // Serially: one thread, a file not compressed, or one too large to hold. Every entry
        // before it is written, so the batches among them have handed on their window.
        if (p != nullptr && !takeBatchWindow()) internalError("a batch's window is missing");
        FileStamp opened;
        const int handle = openInputFile(name.c_str(), false, &opened);
        const int openError = errno;
        const auto passed = [p] {
            if (p == nullptr) return;
            ++plan.nextRead;   // the window has passed this entry: reading ahead goes on behind it
            releasePlanned();
        };
        if (handle < 0) {
            passed();
            return leaveOut(name.c_str(), true, openError);
        }
        bool asText = false;
        if (const int scanError = chooseReadMode(handle, asText); scanError != 0) {
            closeFile(handle);
            passed();
            return leaveOut(name.c_str(), false, scanError);
        }
        readAsBinary = settings.fileTypeSwitch == 1 && !asText;
        const bool stamped = opened.size >= 0;
        const bool compress = runEngine != nullptr && !settings.storeList.matches(name.c_str());
        InputReader& reader = runEngine != nullptr ? runEngine->input : storeReader;
        startInput(reader, handle);
        reader.limit = readLimit(stamped, opened, UINT32_MAX);
        entryTotal = entry.size;
        resetFileBar();
        buildFileHeader(headerValues(entry, stamped ? &opened : nullptr, asText), replacing);
        if (compress && p != nullptr && splitsEntries(*runEngine)) {
            compressEntrySplit(*runEngine, *plan.pool, encoderPosition(), {pieceSize(entry.size, false)},
                               whileSplitting);
        } else if (compress) {
            compressEntry(*runEngine, encoderPosition());
        }
        FileInput input(reader);
        // A read that failed ends the input early: nothing of the entry is kept, not even a
        // stored copy of its first part.
        if (reader.failure == 0) finishEntry(input);
        const int readError = reader.failure;
        changed = readError == 0 && changedWhileRead(handle, stamped, opened, input.bytesRead(), asText);
        closeFile(handle);
        passed();
        if (readError != 0) {
            undoEntry(before, replacing);
            return leaveOut(name.c_str(), false, readError);
        }
        entry.stamp = stamped ? opened : FileStamp{};   // what a move may delete
    }
    endFile();
    if (readAsBinary) noteReadAsBinary(name.c_str());
    if (changed) reportError(EXIT_ERRORS_FOUND, "%s changed during the run: archived as read", name.c_str());
    return true;
}

// The old archive has just had its main header read (the current header). What a, f, m and u
// cannot update is refused before anything is written, with the reason: a volume of a
// multi-volume set (an entry written behind the part of one that goes on in the next volume
// would cut it off from its rest), and a chapter archive (an entry written in no chapter is one
// that arj never shows).
void refuseWhatCannotBeUpdated() {
    const char* const name = settings.archiveName;
    const auto refuseVolume = [name] {
        fatalError(EXIT_USER_ERROR, "%s is a volume of a multi-volume archive: a, f, m and u do not change volumes",
                   name);
    };
    const auto refuseChapters = [name] {
        fatalError(EXIT_USER_ERROR, "%s is a chapter archive: it is left as it is (arj updates chapter archives)",
                   name);
    };
    const HeaderRecord& main = currentHeader;
    if (main.flags() & FLAG_CONTINUES) refuseVolume();
    if (main.get8(OFS_LAST_CHAPTER) != 0) refuseChapters();
    if (!archiveReplaceable())
        fatalError(EXIT_WRITE_ERROR, "%s is read-only: it is left as it is (-ha updates a read-only archive)", name);
    const int64_t start = oldArchive.tell();
    if (skipExtendedHeaders(oldArchive.file) != HeaderStatus::found) {   // reported by the copy
        oldArchive.seek(start, seekStart);
        return;
    }
    walkOldEntries([&](const HeaderRecord& entry) {
        if (entry.flags() & (FLAG_CONTINUES | FLAG_CONTINUED)) refuseVolume();
        if (entry.fileType() == TYPE_CHAPTER_LABEL || entry.hostData() != 0) refuseChapters();
    });
    oldArchive.seek(start, seekStart);
}

// Opens the old archive and copies what stands in front of its main header, or starts a new
// archive. Returns whether an old archive exists.
bool openOrCreate() {
    if (!nameExists(settings.archiveName)) {
        printShown(stdout, "Creating archive  : %s\n", settings.archiveName);
        if (const RunStop stop = beginRewrite(NEW_ARCHIVE)) stopFor(stop);
        return false;
    }
    const int64_t searchLimit = settings.recover > 0 ? SEARCH_UNLIMITED : SEARCH_FIRST_LIMIT;
    const OldArchive old = openOldArchive(settings.archiveName, searchLimit);
    if (old.stop) stopFor(old.stop);
    if (old.first < 0) fatalError(EXIT_NOT_ARCHIVE, "%s is not an ARJ archive\n", settings.archiveName);
    refuseWhatCannotBeUpdated();
    printShown(stdout, "Updating archive  : %s\n", settings.archiveName);
    if (const RunStop stop = beginRewrite(old.first)) stopFor(stop);
    return true;
}

// The verb line under which the old entry with this header is replaced by the selected file,
// or null when the old entry stays.
const char* replacementFormat(const FileEntry& entry, const HeaderRecord& header) {
    if (settings.command == 'a') return REPLACING_FORMAT;
    // An entry written on a Unix host holds a Unix time: compare the moment it stands for.
    const bool newer = entry.dosTime() > entryDosTime(header);
    return settings.skipTimeCheck != 0 || newer ? UPDATING_FORMAT : nullptr;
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
        const char* format = replacementFormat(*entry, currentHeader);
        if (format == nullptr) {
            copyOldEntry();
            entry->status |= statusKept;
            ++keptCount;
        } else if (addFile(*entry, true, format)) {
            skipOldData();
            entry->status |= statusArchived;
            ++addedCount;
        } else {
            // The file did not read: the old entry stays, as it was.
            copyOldEntry();
            entry->status |= statusFailed;
        }
    }
    noteOldArchiveEnd();
}

// With a pool: the entries the run will compress, in the order scanOldEntries and addNewFiles
// will meet them. The old archive's headers are walked once ahead for the replaced ones; a
// header that does not read ends the walk (the scan itself then stops the run there). The
// framed window gets the sizes of all entries the run will write.
void planEntries(bool updating) {
    const bool parallel = runEngine != nullptr && runThreads > 1;
    if (!parallel && !windowShown()) return;
    uint64_t runBytes = 0;
    const auto planEntry = [&runBytes, parallel](FileEntry* entry) {
        runBytes += entry->size;
        if (!parallel || !compresses(*entry)) return;
        plan.entries.push_back(std::make_unique<PlannedEntry>());
        plan.entries.back()->entry = entry;
        plan.plannedBytes += entry->size;
    };
    std::unordered_set<const FileEntry*> met;
    if (updating) {
        walkOldEntries([&](HeaderRecord& header) {
            if (header.flags() & FLAG_PATH_SEPARATORS) toHostSeparators(header.fileName());
            FileEntry* entry = findByStoredName(selection, header.fileName());
            if (entry != nullptr) {
                met.insert(entry);
                if (replacementFormat(*entry, header) != nullptr) planEntry(entry);
            }
        });
    }
    if (settings.command == 'a' || settings.command == 'u') {
        for (FileEntry* entry = selection.head; entry != nullptr; entry = entry->next)
            if ((entry->status & HANDLED) == 0 && met.count(entry) == 0) planEntry(entry);
    }
    showTotals(runBytes);
    if (plan.entries.empty()) return;
    makePool(plan.plannedBytes);
    readAhead();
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
    // A header-only entry, with no line of its own on the console.
    FileEntry label;
    std::string name;
    if (findVolumeLabel(drive, label, name)) buildFileHeader(headerValues(label), false);
}

// Archives as written by default use matches further back than other ARJ extractors follow;
// someone at a terminal is told at once, not when an extraction elsewhere fails. Redirected
// output stays as it was.
void noteEntriesOnlyArjjReads() {
    const unsigned count = entriesBeyondOtherExtractors();
    if (count == 0 || !stdoutIsConsole()) return;
    if (soundEntriesWritten() == 0)
        std::printf("Only arjj extracts %u of these files: -md writes them for every ARJ extractor\n", count);
    else
        std::printf("Only arjj extracts %u of these files: -md without -t9 writes them for every ARJ "
                    "extractor\n", count);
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
    openWindow();
    planEntries(updating);
    if (updating) scanOldEntries();
    if (settings.command == 'a' || settings.command == 'u') {
        setAddingVerb();
        addNewFiles();
    }
    closeWindow();

    delete plan.pool;   // every entry is written: the workers are idle
    plan.pool = nullptr;
    if (settings.labelDrive != 0) addLabel();
    std::printf("%5d file(s)\n", int(addedCount));
    noteEntriesOnlyArjjReads();
    writeEndMarker();
    if (updating) copyTrailingBytes();
    // A commit that fails ends the run, so moved files are deleted only once the archive that
    // holds them is in place.
    if (const RunStop stop = finishArchive(updating || addedCount > 0 || settings.labelDrive != 0)) stopFor(stop);
    deleteMovedFiles(addedCount + keptCount);
    if (errorCount > 0) fatalError(EXIT_ERRORS_FOUND, "%sFound %5d error(s)!", "", errorCount);
    return EXIT_OK;
}
