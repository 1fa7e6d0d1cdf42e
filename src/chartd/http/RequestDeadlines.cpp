#include "chartd/http/RequestDeadlines.h"

#include <linux/tcp.h>
#include <netinet/in.h>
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
        Watched watched;
        watched.fd = fd;
        watched.since = m_now();
        watched.inRequest = inRequest;
        m_watched[connection] = watched;
    } catch (const std::bad_alloc&) {
        // Left to the silence time-out alone.
    }
}

void RequestDeadlines::restart(const void* connection) noexcept
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_watched.find(connection);
    if (entry != m_watched.end()) {
        entry->second.since = m_now();
        entry->second.answered = true;
        entry->second.uploadReceived = nullptr;
    }
}

void RequestDeadlines::watchUpload(const void* connection, const std::atomic<std::size_t>* received,
                                   std::size_t minRate, Clock::duration grace) noexcept
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_watched.find(connection);
    if (entry == m_watched.end())
        return;
    entry->second.uploadReceived = received;
    entry->second.uploadSince = m_now();
    entry->second.uploadMinRate = minRate;
    entry->second.uploadGrace = grace;
}

void RequestDeadlines::uploadReceived(const void* connection) noexcept
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_watched.find(connection);
    if (entry != m_watched.end())
        entry->second.uploadReceived = nullptr;
}

bool RequestDeadlines::uploadTooSlow(const Watched& watched, Clock::time_point now) noexcept
{
    if (!watched.uploadReceived)
        return false;
    const Clock::duration late = now - watched.uploadSince - watched.uploadGrace;
    if (late <= Clock::duration::zero())
        return false;
    const auto lateMs = std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
    const auto due = double(watched.uploadMinRate) * double(lateMs) / 1000.0;
    return double(watched.uploadReceived->load(std::memory_order_relaxed)) < due;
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

bool RequestDeadlines::requestMayHaveBegun(const Watched& watched, Clock::time_point now,
                                           std::chrono::milliseconds quiet) noexcept
{
    // The kernel counts time in ticks of up to 10 ms: "clearly after" leaves that much doubt.
    constexpr std::chrono::milliseconds kTickDoubt{20};
    if (watched.inRequest && watched.inRequest->load(std::memory_order_relaxed))
        return true;
    int unread = 0;
    if (ioctl(watched.fd, FIONREAD, &unread) != 0 || unread > 0)
        return true;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(watched.fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;  // not TCP: what is unread is all there is to know
    const std::chrono::milliseconds lastReceived(info.tcpi_last_data_recv);
    const auto idleFor = std::chrono::duration_cast<std::chrono::milliseconds>(now - watched.since);
    if (!watched.answered && info.tcpi_bytes_received > 0)
        return true;
    if (watched.answered && lastReceived + kTickDoubt < idleFor)
        return true;
    return lastReceived < quiet;
}

unsigned RequestDeadlines::cutIdle(std::chrono::milliseconds quiet) noexcept
{
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = m_now();
    unsigned cut = 0;
    for (auto entry = m_watched.begin(); entry != m_watched.end();) {
        if (requestMayHaveBegun(entry->second, now, quiet)) {
            ++entry;
            continue;
        }
        shutdown(entry->second.fd, SHUT_RDWR);
        entry = m_watched.erase(entry);
        ++cut;
    }
    return cut;
}

void RequestDeadlines::cutOverdueLocked(Clock::time_point now) noexcept
{
    for (auto entry = m_watched.begin(); entry != m_watched.end();) {
        if (now - entry->second.since <= m_limit && !uploadTooSlow(entry->second, now)) {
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
