// extract/entry_pool.cpp - the workers of EntryPool.
#include "extract/entry_pool.h"

#ifndef PLOV_SINGLE_THREAD

#include <chrono>

#include "platform/platform.h"

// Runs submitted jobs on worker threads that take them from two queues, one for large jobs and one
// for the rest, under a single lock. submit may leave the workers asleep, so wait wakes one when
// work is still queued, and a worker that takes a job wakes the next while more remain. The job
// itself runs with the lock released, and its finished flag is set under the lock again, where
// wait reads it. The destructor lets the queues drain before it joins.
EntryPool::EntryPool(unsigned workers) {
    deferImmediateStop();
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    allowImmediateStop();
}

EntryPool::~EntryPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& t : threads_) t.join();
}

namespace {
// Jobs waiting before a sleeping worker is woken: each wake-up costs the submitting thread a
// system call, and small entries come faster than that.
constexpr size_t WAKE_AT = 4;
}

void EntryPool::submit(PoolJob& job) {
    bool wake;
    {
        std::lock_guard<std::mutex> hold(lock_);
        job.finished = false;
        (job.large ? largeQueue_ : queue_).push_back(&job);
        wake = sleeping_ != 0 && (job.large || queue_.size() >= WAKE_AT);
    }
    if (wake) jobReady_.notify_one();
}

bool EntryPool::wait(PoolJob& job, int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    if (timeoutMs == 0 || job.finished) return job.finished;
    if (sleeping_ != 0 && !(queue_.empty() && largeQueue_.empty())) jobReady_.notify_one();   // nothing waits unseen
    if (timeoutMs < 0) {
        jobDone_.wait(hold, [&] { return job.finished; });
        return true;
    }
    return jobDone_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return job.finished; });
}

void EntryPool::work() {
    blockSignalsInThread();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        while (!stopping_ && queue_.empty() && largeQueue_.empty()) {
            ++sleeping_;
            jobReady_.wait(hold);
            --sleeping_;
        }
        // With both queues empty this picks queue_, and the loop above can then have ended only
        // because of stopping_.
        std::deque<PoolJob*>& from = largeQueue_.empty() ? queue_ : largeQueue_;
        if (from.empty()) return;   // stopping, and nothing left
        PoolJob* const job = from.front();
        from.pop_front();
        const bool wakeNext = sleeping_ != 0 && !(queue_.empty() && largeQueue_.empty());
        hold.unlock();
        if (wakeNext) jobReady_.notify_one();
        job->work(*job);
        hold.lock();
        // The worker leaves the job alone after this, so whoever sees the flag may reuse it.
        // Waiters for different jobs share jobDone_, hence notify_all.
        job->finished = true;
        jobDone_.notify_all();
    }
}

#endif
