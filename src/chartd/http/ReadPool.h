#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace chartd {

// A small pool of threads of its own for reading uploaded pictures, so that a slow read never
// holds up a thread that serves charts. At most `queueLimit` jobs wait beside the ones running;
// a job that does not fit is refused at once, not queued. Thread-safe.
class ReadPool {
public:
    // A job gets `stopping` true when the pool is being destroyed before it began: it should
    // then only finish its request quickly (answer that the service is stopping).
    using Job = std::function<void(bool stopping)>;

    // threads >= 1.
    ReadPool(unsigned threads, std::size_t queueLimit);
    // Lets the running jobs end and gives every waiting one `stopping`; joins the threads.
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    // Queues a job; false, leaving it uncalled, when queueLimit jobs wait already.
    bool submit(Job job);

private:
    void work();

    const std::size_t m_queueLimit;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace chartd
