#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace chartd {

// Cuts every connection that takes longer than the time allowed over one request. An HTTP
// library's own time-out measures only silence, so a client adding a byte every few seconds would
// hold its connection, and with enough of them every slot, for ever.
//
// A connection is watched from start() (opened) and again from each restart() (done with an
// answer) until forget(). Once its time is up, its socket is shut down in both directions: the
// library then sees the end of the stream and closes the connection itself. A thread of its own
// looks for overdue connections four times a second. Thread-safe.
class RequestDeadlines {
public:
    using Clock = std::chrono::steady_clock;

    // limit: the time allowed over one request (> 0). now: the clock, steady_clock unless a test
    // sets its own.
    explicit RequestDeadlines(Clock::duration limit, std::function<Clock::time_point()> now = &Clock::now);
    ~RequestDeadlines();  // stops the thread; leaves every socket as it is
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // A connection ready for a request: `connection` any address that names it until forget(),
    // fd its socket. Without memory to note it, the connection is left to the silence time-out.
    void start(const void* connection, int fd) noexcept;
    // The connection is done with an answer and ready for the next request.
    void restart(const void* connection) noexcept;
    // The connection is closing. Call it before its socket is closed, so that no socket is shut
    // down after its descriptor may have been reused.
    void forget(const void* connection) noexcept;

    // Shuts down the socket of every connection watched for longer than the limit, and stops
    // watching them. The thread calls this; a test may call it after moving its clock on.
    void cutOverdue() noexcept;

private:
    struct Watched {
        int fd;
        Clock::time_point since;
    };

    void cutOverdueLocked(Clock::time_point now) noexcept;
    void run();

    const Clock::duration m_limit;
    const std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::unordered_map<const void*, Watched> m_watched;
    std::thread m_thread;  // last: starts once the rest is built
};

}  // namespace chartd
