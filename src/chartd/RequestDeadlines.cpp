/*
 * Watches connections in a map keyed by an address that names each one, all under one mutex. A
 * thread started last in the constructor wakes every 250 ms and shuts down the sockets of entries
 * older than the limit, dropping them from the map. start adds or overwrites an entry, restart
 * resets its clock, forget removes it, and the destructor sets m_stopping under the lock before
 * waking and joining the thread.
 */
#include "RequestDeadlines.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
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
        // Setting the flag under the mutex keeps the wake-up from landing between the thread's
        // check of the predicate and its wait.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RequestDeadlines::start(const void* connection, int fd, const std::atomic<bool>* inRequest) noexcept
{
    try {
        std::lock_guard lock(m_mutex);
        // Inserting may throw bad_alloc; a second start for the same address replaces its entry.
        m_watched[connection] = {fd, m_now(), inRequest};
    } catch (const std::bad_alloc&) {
        // Left to the silence time-out alone.
    }
}

void RequestDeadlines::restart(const void* connection) noexcept
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_watched.find(connection);
    // A connection already cut stays unwatched; restart does not add it back.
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

unsigned RequestDeadlines::cutIdle(std::chrono::milliseconds quiet) noexcept
{
    std::lock_guard lock(m_mutex);
    unsigned cut = 0;
    for (auto entry = m_watched.begin(); entry != m_watched.end();) {
        const Watched& watched = entry->second;
        int unread = 0;
        tcp_info info{};
        socklen_t length = sizeof info;
        // Kept when mid-request, when FIONREAD fails or shows unread bytes, or when data arrived
        // within quiet; a failed TCP_INFO query does not by itself keep it.
        const bool busy = (watched.inRequest && watched.inRequest->load(std::memory_order_relaxed)) ||
                          ioctl(watched.fd, FIONREAD, &unread) != 0 || unread > 0 ||
                          (getsockopt(watched.fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                           std::chrono::milliseconds(info.tcpi_last_data_recv) < quiet);
        if (busy) {
            ++entry;
            continue;
        }
        shutdown(watched.fd, SHUT_RDWR);
        entry = m_watched.erase(entry);
        ++cut;
    }
    return cut;
}

void RequestDeadlines::cutOverdueLocked(Clock::time_point now) noexcept
{
    for (auto entry = m_watched.begin(); entry != m_watched.end();) {
        // Exactly at the limit still counts as in time; erase returns the next entry, so iteration
        // goes on safely.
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
    // The lock is held while cutting and released while waiting; the loop ends only when the
    // predicate sees m_stopping.
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; }))
        cutOverdueLocked(m_now());
}

}  // namespace chartd
