#pragma once

#include "chartd/sandbox/ReadWorker.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace chartd {

// How a read pool is made.
struct ReadPoolOptions {
    unsigned workers = 2;            // >= 1: threads, each with one worker process at a time
    std::size_t queueLimit = 8;      // jobs waiting beside the ones running; more are refused
    ReadWorkerOptions worker;        // how each worker process is started
    std::chrono::milliseconds readyWithin{5000};  // for a worker to start and confine itself
};

// Reads uploaded pictures in confined worker processes (ReadWorker), so that no picture, however
// hostile, can hold chartd's own threads, memory or stop. A thread of the pool's own serves each
// worker: it runs one job at a time, hands the job's picture to its worker, and starts a fresh
// worker once the job is done (a worker reads one picture; one that died is replaced too). At most
// queueLimit jobs wait beside the ones running; a job that does not fit is refused at once.
// Thread-safe.
class ReadPool {
public:
    using Clock = std::chrono::steady_clock;

    // What a running job reads its picture with.
    class Reader {
    public:
        // Reads the picture in this thread's worker, which is killed at `deadline` (Late) or when
        // the pool stops (Interrupted); the worker's own search stops a little before the
        // deadline, so that what it found comes back in time. NoWorker when no worker could be
        // started, Failed when the worker died.
        ReadWorker::Outcome read(std::string_view file, Clock::time_point deadline);

    private:
        friend class ReadPool;
        Reader(ReadPool& pool, std::unique_ptr<ReadWorker>& worker) : m_pool(pool), m_worker(worker) {}
        ReadPool& m_pool;
        std::unique_ptr<ReadWorker>& m_worker;
        bool m_used = false;
    };

    // A job gets a reader, or nullptr when the pool stops before it began: it should then only
    // finish its request quickly (answer that the service is stopping). Must not throw.
    using Job = std::function<void(Reader* reader)>;

    // Starts the workers and their threads. Throws ReadWorkerStartError when the first workers
    // cannot be started (the program is missing, or cannot confine itself here).
    explicit ReadPool(ReadPoolOptions options);
    // stop(), then frees the pool.
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    // Queues a job; false, leaving it uncalled, when queueLimit jobs wait already or the pool
    // has stopped.
    bool submit(Job job);

    // Refuses new jobs from now on, gives every waiting job nullptr, kills the workers of the
    // running ones (which then end as Interrupted), and joins the threads: it never waits for a
    // search. Safe to call more than once and from any thread but the pool's own.
    void stop();

    // Whether stop() has begun: submit() refuses every job from then on.
    bool stopping() const;

    // Jobs running now, and jobs waiting for a thread.
    struct Figures {
        unsigned busy = 0;
        std::size_t waiting = 0;
    };
    Figures figures() const;

private:
    void work(std::unique_ptr<ReadWorker> worker);
    std::unique_ptr<ReadWorker> startWorker() noexcept;

    const ReadPoolOptions m_options;
    int m_stopSignal = -1;  // an eventfd, readable once stop() began: wakes every wait on a worker
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    unsigned m_busy = 0;
    bool m_stopping = false;
    bool m_stopped = false;
    std::vector<std::thread> m_threads;
};

}  // namespace chartd
