// The request deadline watcher on real sockets: a connection that overstays is shut down, one that
// is done in time is not, and a forgotten one is never touched.
#include "RequestDeadlines.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = chartd::RequestDeadlines::Clock;

// Two connected stream sockets: the watcher gets `watched`, the test reads at `peer`.
class SocketPair {
public:
    SocketPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            m_watched = fds[0];
            m_peer = fds[1];
        }
    }
    ~SocketPair()
    {
        if (m_watched >= 0)
            close(m_watched);
        if (m_peer >= 0)
            close(m_peer);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    bool open() const { return m_watched >= 0 && m_peer >= 0; }
    int watched() const { return m_watched; }

    // Whether the peer reads the end of the stream now, without waiting: the watched socket was
    // shut down. False while the connection still stands (nothing to read yet).
    bool peerSeesEnd() const
    {
        char byte;
        const ssize_t got = recv(m_peer, &byte, 1, MSG_DONTWAIT);
        return got == 0;
    }

    // Waits until the peer reads the end of the stream; false when `limit` passes first.
    bool peerSeesEndWithin(std::chrono::milliseconds limit) const
    {
        pollfd wait{m_peer, POLLIN, 0};
        return poll(&wait, 1, int(limit.count())) == 1 && peerSeesEnd();
    }

private:
    int m_watched = -1;
    int m_peer = -1;
};

TEST(RequestDeadlines, CutsWhatOverstaysAndSparesWhatRestartsOrIsForgotten)
{
    constexpr auto kLimit = 30s;
    const Clock::time_point t0 = Clock::now();
    std::atomic<Clock::time_point> now{t0};
    chartd::RequestDeadlines deadlines(kLimit, [&now] { return now.load(); });

    SocketPair overstays;
    SocketPair restarts;
    SocketPair forgotten;
    ASSERT_TRUE(overstays.open() && restarts.open() && forgotten.open());
    deadlines.start(&overstays, overstays.watched());
    deadlines.start(&restarts, restarts.watched());
    deadlines.start(&forgotten, forgotten.watched());

    now = t0 + kLimit / 2;
    deadlines.restart(&restarts);
    deadlines.forget(&forgotten);

    // Exactly the limit is still allowed.
    now = t0 + kLimit;
    deadlines.cutOverdue();
    EXPECT_FALSE(overstays.peerSeesEnd());
    EXPECT_FALSE(restarts.peerSeesEnd());

    now = t0 + kLimit + 1ms;
    deadlines.cutOverdue();
    EXPECT_TRUE(overstays.peerSeesEnd()) << "a connection past its limit stays open";
    EXPECT_FALSE(restarts.peerSeesEnd()) << "the limit counts from the last restart";

    now = t0 + kLimit / 2 + kLimit + 1ms;
    deadlines.cutOverdue();
    EXPECT_TRUE(restarts.peerSeesEnd()) << "a restarted connection past its new limit stays open";

    now = t0 + 10 * kLimit;
    deadlines.cutOverdue();
    EXPECT_FALSE(forgotten.peerSeesEnd()) << "a forgotten connection was shut down";
}

TEST(RequestDeadlines, ItsOwnThreadCutsAnOverdueConnection)
{
    constexpr auto kLimit = 100ms;
    chartd::RequestDeadlines deadlines(kLimit);
    SocketPair connection;
    ASSERT_TRUE(connection.open());
    const Clock::time_point started = Clock::now();
    deadlines.start(&connection, connection.watched());

    // No call to cutOverdue: the watcher's thread must find the connection by itself.
    ASSERT_TRUE(connection.peerSeesEndWithin(30s));
    EXPECT_GT(Clock::now() - started, kLimit) << "cut before its time was up";
}

}  // namespace
