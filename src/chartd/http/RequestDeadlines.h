#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace chartd {

// Cuts every connection that takes longer than the time allowed over one request, and every upload
// whose body falls behind the pace it must keep (watchUpload). An HTTP library's own time-out
// measures only silence, so a client adding a byte every few seconds would hold its connection,
// and with enough of them every slot, for ever.
//
// A connection is watched from start() (opened) and again from each restart() (done with an
// answer) until forget(). Once its time is up, its socket is shut down in both directions: the
// library then sees the end of the stream and closes the connection itself. A thread of its own
// looks for overdue connections four times a second. Thread-safe.
//
// When the server stops, the same watch finds the connections that wait for their next request,
// so that they can be closed without cutting a request short (cutIdle).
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
    // fd its socket. inRequest, when given, is true while the connection carries a request (from
    // its request line to the end of its answer); it must stay valid until forget(). Without
    // memory to note it, the connection is left to the silence time-out.
    void start(const void* connection, int fd, const std::atomic<bool>* inRequest = nullptr) noexcept;
    // The connection is done with an answer and ready for the next request.
    void restart(const void* connection) noexcept;
    // The connection is closing. Call it before its socket is closed, so that no socket is shut
    // down after its descriptor may have been reused.
    void forget(const void* connection) noexcept;

    // The connection's request is an upload, whose body must come at `minRate` bytes a second on
    // average from now on, once `grace` has passed: from then on its socket is shut down as soon
    // as *received (the body's bytes so far, kept by the caller until forget() or
    // uploadReceived()) falls behind (elapsed - grace) x minRate. A client that trickles its
    // upload a byte now and then would otherwise hold an upload's place until the request's
    // time is up.
    void watchUpload(const void* connection, const std::atomic<std::size_t>* received, std::size_t minRate,
                     Clock::duration grace) noexcept;
    // The upload's body is in: its rate is watched no longer. (restart() ends the watch too.)
    void uploadReceived(const void* connection) noexcept;

    // Shuts down the socket of every connection watched for longer than the limit, and stops
    // watching them. The thread calls this; a test may call it after moving its clock on.
    void cutOverdue() noexcept;

    // Shuts down the socket of every connection that waits for its next request, and stops
    // watching them; returns how many. Such a connection carries no request (its inRequest is
    // false, or it was given none) and has no unread bytes on its socket; on TCP, the kernel's
    // counts must also show that no request has begun that the library read but has not parsed
    // yet: nothing received since it opened when it has had no answer yet, nothing received
    // clearly after its last answer, and nothing at all for `quiet`. A client that sends a
    // request at the very moment its connection is closed sees it closed, as on any idle
    // connection a server closes. Compares the kernel's times with the real clock: meant for
    // watchers on steady_clock.
    unsigned cutIdle(std::chrono::milliseconds quiet) noexcept;

private:
    struct Watched {
        int fd = -1;
        Clock::time_point since;
        const std::atomic<bool>* inRequest = nullptr;
        bool answered = false;  // restart() was called: it has had an answer
        // An upload whose rate is watched (see watchUpload); null when none is.
        const std::atomic<std::size_t>* uploadReceived = nullptr;
        Clock::time_point uploadSince;
        std::size_t uploadMinRate = 0;
        Clock::duration uploadGrace{};
    };

    // Whether a watched upload fell behind its rate.
    static bool uploadTooSlow(const Watched& watched, Clock::time_point now) noexcept;

    // Whether a request may have begun on a connection that carries none as far as the
    // library said.
    static bool requestMayHaveBegun(const Watched& watched, Clock::time_point now, std::chrono::milliseconds quiet) noexcept;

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
