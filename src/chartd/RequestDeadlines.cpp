#include "RequestDeadlines.h"

#include <sys/socket.h>

#include <new>

namespace chartd {

RequestDeadlines::RequestDeadlines(Clock::duration limit, std::function<Clock::time_point()> now)
    : m_limit(limit), m_now(std::move(now)), m_thread([this] { run(); })
{
}

RequestDeadlines::~RequestDeadlines()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RequestDeadlines::start(const void* connection, int fd) noexcept
{
    try {
        std::lock_guard lock(m_mutex);
        m_watched[connection] = {fd, m_now()};
    } catch (const std::bad_alloc&) {
        // Left to the silence time-out alone.
    }
}

void RequestDeadlines::restart(const void* connection) noexcept
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_watched.find(connection);
    if (entry != m_watched.end())
        entry->second.since = m_now();
}

void RequestDeadlines::forget(const void* connection) noexcept
{
    std::lock_guard lock(m_mutex);
    m_watched.erase(connection);
}

void RequestDeadlines::cutOverdue() noexcept
{
    std::lock_guard lock(m_mutex);
    cutOverdueLocked(m_now());
}

void RequestDeadlines::cutOverdueLocked(Clock::time_point now) noexcept
{
    for (auto entry = m_watched.begin(); entry != m_watched.end();) {
        if (now - entry->second.since <= m_limit) {
            ++entry;
            continue;
        }
        shutdown(entry->second.fd, SHUT_RDWR);
        entry = m_watched.erase(entry);
    }
}

void RequestDeadlines::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; }))
        cutOverdueLocked(m_now());
}

}  // namespace chartd
