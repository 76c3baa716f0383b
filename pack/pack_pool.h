// pack/pack_pool.h - entries compressed on worker threads, each worker with an engine of its own.
//
// The caller reads each file once into a ReadLog while it keeps the run's own window in step
// (replayWindow), and hands the log over with the window bytes past the entry's end. A worker
// compresses it from memory as the run's engine would have, into a buffer. The bytes are the
// same as a serial run's: what an entry takes from the entries before it is only those window
// bytes. Results are taken in the order the caller needs them; the caller writes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#ifndef PLOV_SINGLE_THREAD
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "pack/engine.h"

// The lock of what a worker and the main thread share. A build for a system without threads
// (PLOV_SINGLE_THREAD, the DOS build) runs every job on the main thread: nothing to lock.
#ifdef PLOV_SINGLE_THREAD
struct PoolLock {
    void lock() {}
    void unlock() {}
};
#else
using PoolLock = std::mutex;
#endif

#ifdef PLOV_SINGLE_THREAD
inline constexpr bool SINGLE_THREAD = true;
#else
inline constexpr bool SINGLE_THREAD = false;
#endif

class PoolHold {
public:
    explicit PoolHold(PoolLock& lock) : lock_(lock) { lock_.lock(); }
    ~PoolHold() { lock_.unlock(); }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

private:
    PoolLock& lock_;
};

// A hold of a PoolLock that a PoolCondition can wait with, and the condition. Without threads
// the condition a job waits for was made true by the jobs run before it (every job runs as it
// is submitted, in order): finding it false is a fault, never a wait.
#ifdef PLOV_SINGLE_THREAD
using PoolWaitHold = PoolHold;
struct PoolCondition {
    template <class Ready>
    void wait(PoolWaitHold&, Ready ready) {
        if (!ready()) std::abort();
    }
    void notify_all() {}
};
#else
using PoolWaitHold = std::unique_lock<std::mutex>;
using PoolCondition = std::condition_variable;
#endif

struct PackJob {
    // Filled by the caller before submit.
    ReadLog input;
    uint8_t windowTail[STALE_TAIL] = {};
    uint64_t keepLimit = 0;        // compressed bytes are kept only while fewer than this

    // Filled by the worker.
    std::vector<uint8_t> packed;   // the compressed bytes, when packedTotal < keepLimit
    uint64_t packedTotal = 0;      // every compressed byte, counted even when not kept
    // The progress reports of the compression (input bytes parsed), in order, for the percent
    // field: the main thread draws them as a serial run would.
    PoolLock progressLock;
    std::vector<uint32_t> progress;
    bool failed = false;           // the worker's compression stopped; the run must end
    bool internal = false;         //   with an internal error (else a fatal stop)
    int failCode = 0;
    std::string failMessage;
    std::atomic<bool> done{false}; // set by the worker once every field above is final
    // Non-null: other work than an entry, run on the worker's engine instead (the fields
    // above but for the failure stay unused); ahead: it starts before the other jobs waiting.
    void (*work)(Engine& engine, void* context) = nullptr;
    void* workContext = nullptr;
    bool ahead = false;
};

// Ends the run as the job's worker stopped, if it stopped (on the main thread).
void raiseFailure(const PackJob& job);

// For work that compresses entries of its own (PackJob::work): compresses job, its input and
// window tail filled, on engine as a worker compresses an entry it was handed, into job.packed
// with its progress reports; a stop is recorded in the job. Its done flag is left to markDone.
void compressJob(Engine& engine, PackJob& job);
// Inside a catch (...) of such work: records the stop being handled (a fatal stop, memory
// exhausted) in job, as a worker records one; anything else goes on up.
void recordStop(PackJob& job);

class PackPool {
public:
    // params: the run's engine values (sink and progress are the pool's own).
    PackPool(const EngineParams& params, unsigned workers);
    ~PackPool();   // finishes the jobs already taken and joins the workers
    PackPool(const PackPool&) = delete;
    PackPool& operator=(const PackPool&) = delete;

    unsigned workers() const { return unsigned(engines_.size()); }
    void submit(PackJob& job);   // jobs start in the order submitted (ahead ones first)
    // Waits until the job is done, calling idle (when given) about every 20 ms meanwhile.
    void wait(PackJob& job, void (*idle)(void* context, const PackJob& job) = nullptr,
              void* context = nullptr);
    // From a worker's work: job, one of the entries that work compresses, is done (every field
    // final), and a wait for it returns.
    void markDone(PackJob& job);

private:
    void work(Engine* engine);
    // Compresses the job on the engine; a stop inside is recorded in the job.
    static void runJob(Engine& engine, PackJob& job);

    EngineParams params_;
    std::vector<std::unique_ptr<Engine>> engines_;
#ifndef PLOV_SINGLE_THREAD
    std::mutex lock_;
    std::condition_variable jobReady_;
    std::condition_variable jobDone_;
    std::deque<PackJob*> queue_;
    bool stopping_ = false;
    unsigned idle_ = 0;      // workers waiting for a job
    unsigned busy_ = 0;      // workers compressing one
    std::vector<std::thread> threads_;
#endif
};
