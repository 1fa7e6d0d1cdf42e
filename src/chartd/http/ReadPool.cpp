#include "chartd/http/ReadPool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace chartd {
namespace {

// The worker's own search stops at this share of the time left, so that its codes come back
// before chartd kills it: a last pass over a large picture takes a good part of a second.
constexpr int kSearchSharePercent = 75;

}  // namespace

ReadWorker::Outcome ReadPool::Reader::read(std::string_view file, Clock::time_point deadline)
{
    m_used = true;
    if (!m_worker || !m_worker->running()) {
        // A worker that died while it waited (killed from outside, say) is replaced now.
        m_worker.reset();
        m_worker = m_pool.startWorker();
        if (!m_worker)
            return {ReadWorker::Ended::NoWorker, {}};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto budget = std::max(std::chrono::milliseconds(0), left * kSearchSharePercent / 100);
    return m_worker->read(file, budget, deadline, m_pool.m_stopSignal);
}

ReadPool::ReadPool(ReadPoolOptions options) : m_options(std::move(options))
{
    m_stopSignal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopSignal < 0)
        throw ReadWorkerStartError(std::string("eventfd: ") + std::strerror(errno));
    std::vector<std::unique_ptr<ReadWorker>> workers;
    try {
        for (unsigned i = 0; i < std::max(1u, m_options.workers); ++i)
            workers.push_back(std::make_unique<ReadWorker>(m_options.worker, m_options.readyWithin));
    } catch (...) {
        workers.clear();
        close(m_stopSignal);
        throw;
    }
    for (std::unique_ptr<ReadWorker>& worker : workers)
        m_threads.emplace_back([this, owned = std::move(worker)]() mutable { work(std::move(owned)); });
}

ReadPool::~ReadPool()
{
    stop();
    close(m_stopSignal);
}

bool ReadPool::submit(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_jobs.size() >= m_options.queueLimit)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
    return true;
}

void ReadPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopping = true;
        m_stopped = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_stopSignal, &one, sizeof one);
    m_ready.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

bool ReadPool::stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

ReadPool::Figures ReadPool::figures() const
{
    std::lock_guard lock(m_mutex);
    return {m_busy, m_jobs.size()};
}

std::unique_ptr<ReadWorker> ReadPool::startWorker() noexcept
{
    try {
        return std::make_unique<ReadWorker>(m_options.worker, m_options.readyWithin, m_stopSignal);
    } catch (...) {
        return nullptr;
    }
}

void ReadPool::work(std::unique_ptr<ReadWorker> worker)
{
    for (;;) {
        Job job;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            stopping = m_stopping;
            if (!stopping)
                ++m_busy;
        }
        if (stopping) {
            job(nullptr);
            continue;
        }
        Reader reader(*this, worker);
        job(&reader);
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
            stopping = m_stopping;
        }
        if (reader.m_used) {
            // A worker reads one picture: a fresh one, with nothing of this picture in it, waits
            // for the next job.
            worker.reset();
            if (!stopping)
                worker = startWorker();
        }
    }
    worker.reset();
}

}  // namespace chartd
