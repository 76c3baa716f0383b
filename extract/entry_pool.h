// extract/entry_pool.h - worker threads that each take a whole entry at a time: the run hands
// its jobs over in order and takes them back in the same order, so that everything it says and
// does stays in the order of one thread.
#pragma once

struct PoolJob {
    void (*work)(PoolJob& job) = nullptr;   // run on a worker
    bool large = false;                     // taken before the others waiting: the run ends
                                            //   sooner when the longest jobs start first
    bool finished = false;                  // under the pool's lock
};

#ifdef PLOV_SINGLE_THREAD
// A build without threads: every job runs as it is handed over.
class EntryPool {
public:
    explicit EntryPool(unsigned) {}
    void submit(PoolJob& job) {
        job.work(job);
        job.finished = true;
    }
    bool wait(PoolJob&, int) { return true; }
};
#else
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class EntryPool {
public:
    // The workers start with the ending signals held off (they inherit the caller's signal
    // mask, set so here): a break is always taken by the run's own thread.
    explicit EntryPool(unsigned workers);
    ~EntryPool();   // finishes the jobs handed over, then joins the workers
    EntryPool(const EntryPool&) = delete;
    EntryPool& operator=(const EntryPool&) = delete;

    // Jobs start in the order submitted, the large ones first. A sleeping worker is woken once
    // a few jobs wait (a worker that takes one wakes the next while more wait), and before any
    // wait for a job.
    void submit(PoolJob& job);
    // Waits until the job has finished, at most timeoutMs milliseconds (negative: no limit);
    // true when it has. The job's fields are the worker's then no more.
    bool wait(PoolJob& job, int timeoutMs);

private:
    void work();

    std::mutex lock_;
    std::condition_variable jobReady_;
    std::condition_variable jobDone_;
    std::deque<PoolJob*> queue_;
    std::deque<PoolJob*> largeQueue_;
    unsigned sleeping_ = 0;   // workers waiting for a job
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
#endif
