// pack/pack_pool.cpp - the worker threads of the parallel compression.
//
// Each worker owns an engine made from the run's values, so nothing of the compression is
// shared; the lock guards only the queue and the done flags. A stop inside a worker (an
// encoder limit, memory) is caught there and recorded in the job: the main thread raises it
// when it takes the job, through the run's usual fatal path.
#include "pack/pack_pool.h"

#include <cstring>
#include <new>
#ifndef PLOV_SINGLE_THREAD
#include <chrono>
#endif

#include "base/messages.h"
#include "platform/platform.h"

namespace {

struct WorkerStop {
    int code;
    std::string message;
};

[[noreturn]] void throwStop(int code, const char* message) { throw WorkerStop{code, message}; }

// The sink of a worker's engine: the job's buffer, up to its keep limit.
void intoJob(void* context, const uint8_t* bytes, uint32_t count) {
    PackJob& job = *static_cast<PackJob*>(context);
    job.packedTotal += count;
    if (job.packedTotal < job.keepLimit) {
        job.packed.insert(job.packed.end(), bytes, bytes + count);
    } else if (!job.packed.empty()) {
        std::vector<uint8_t>().swap(job.packed);   // the entry will be stored: free it now
    }
}

void progressOfJob(void* context, uint32_t consumed) {
    PackJob& job = *static_cast<PackJob*>(context);
    PoolHold hold(job.progressLock);
    job.progress.push_back(consumed);
}

}  // namespace

void recordStop(PackJob& job) {
    try {
        throw;
    } catch (const WorkerStop& stop) {
        job.failed = true;
        job.internal = stop.code < 0;
        job.failCode = stop.code;
        job.failMessage = stop.message;
    } catch (const std::bad_alloc&) {
        job.failed = true;
        job.failCode = EXIT_NO_MEMORY;
        job.failMessage = "Memory exhausted when processing: new";
    }
}

void compressJob(Engine& engine, PackJob& job) {
    engine.params.sink = PackedSink{intoJob, &job};
    engine.params.progress = ProgressReport{progressOfJob, &job};
    engine.encoder.bits.sink = engine.params.sink;
    try {
        startReplay(engine.input, job.input, job.windowTail);
        // The bytes do not depend on where the entry starts in the archive: the alignment
        // only decides where the pieces handed to the sink end.
        compressEntry(engine, 0);
    } catch (...) {
        recordStop(job);
    }
    engine.input.replay = nullptr;
    engine.params.sink = PackedSink{};
    engine.params.progress = ProgressReport{};
    engine.encoder.bits.sink = engine.params.sink;
}

void raiseFailure(const PackJob& job) {
    if (!job.failed) return;
    if (job.internal) internalError(job.failMessage.c_str());
    fatalError(job.failCode, "%s", job.failMessage.c_str());
}

void PackPool::runJob(Engine& engine, PackJob& job) {
    if (job.work != nullptr) {
        engine.params.sink = PackedSink{};
        engine.params.progress = ProgressReport{};
        engine.encoder.bits.sink = engine.params.sink;
        try {
            job.work(engine, job.workContext);
        } catch (...) {
            recordStop(job);
        }
        engine.input.replay = nullptr;
    } else {
        compressJob(engine, job);
    }
}

#ifdef PLOV_SINGLE_THREAD

// One engine, and each job done as it is submitted, its stops caught as a worker catches them:
// the results are the workers' (an entry's bytes never depend on which engine compressed it,
// nor when).
PackPool::PackPool(const EngineParams& params, unsigned) : params_(params) {
    params_.sink = {};
    params_.progress = {};
    engines_.push_back(std::make_unique<Engine>(params_));
}

PackPool::~PackPool() = default;

void PackPool::submit(PackJob& job) {
    job.done.store(false, std::memory_order_relaxed);
    const StopCatcher caller = stopCatcher;
    stopCatcher = throwStop;
    runJob(*engines_[0], job);
    stopCatcher = caller;
    job.done.store(true, std::memory_order_release);
}

void PackPool::wait(PackJob&, void (*)(void*, const PackJob&), void*) {}

void PackPool::markDone(PackJob& job) { job.done.store(true, std::memory_order_release); }

void PackPool::work(Engine*) {}

#else

PackPool::PackPool(const EngineParams& params, unsigned workers) : params_(params) {
    params_.sink = {};
    params_.progress = {};
    if (workers == 0) workers = 1;
    for (unsigned i = 0; i < workers; ++i) engines_.push_back(std::make_unique<Engine>(params_));
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, i] { work(engines_[i].get()); });
}

PackPool::~PackPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void PackPool::submit(PackJob& job) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        job.done.store(false, std::memory_order_relaxed);
        // Work that others wait on goes before the rest.
        if (job.ahead) {
            auto at = queue_.begin();
            while (at != queue_.end() && (*at)->ahead) ++at;
            queue_.insert(at, &job);
        } else {
            queue_.push_back(&job);
        }
        // Waking a worker costs this thread a system call and the worker a sleep after a job
        // of small files: a few jobs wait for the busy workers, more wake another.
        // A large entry, and other work (the pieces of one), is long: it always gets a worker of
        // its own.
        constexpr size_t LONG_JOB = 256u << 10;
        wake = idle_ > 0 && (busy_ == 0 || queue_.size() > 2 * busy_ || job.work != nullptr ||
                             job.input.bytes.size() >= LONG_JOB);
    }
    if (wake) jobReady_.notify_one();
}

void PackPool::wait(PackJob& job, void (*idle)(void*, const PackJob&), void* context) {
    // Read ahead far enough, the job is mostly done by the time it is needed: no lock then.
    if (job.done.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> hold(lock_);
    while (!job.done.load(std::memory_order_acquire)) {
        jobDone_.wait_for(hold, std::chrono::milliseconds(20));
        if (idle != nullptr && !job.done.load(std::memory_order_acquire)) {
            hold.unlock();
            idle(context, job);
            hold.lock();
        }
    }
}

void PackPool::markDone(PackJob& job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        job.done.store(true, std::memory_order_release);
    }
    jobDone_.notify_all();
}

void PackPool::work(Engine* engine) {
    blockSignalsInThread();
    stopCatcher = throwStop;
    PackJob* job = nullptr;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (job != nullptr) --busy_;   // the job before this one
            ++idle_;
            jobReady_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty()) return;
            ++busy_;
            job = queue_.front();
            queue_.pop_front();
        }
        runJob(*engine, *job);
        {
            // Under the lock, so that a wait that found the job unfinished is sleeping when
            // the notice comes.
            std::lock_guard<std::mutex> hold(lock_);
            job->done.store(true, std::memory_order_release);
        }
        jobDone_.notify_all();
    }
}

#endif
