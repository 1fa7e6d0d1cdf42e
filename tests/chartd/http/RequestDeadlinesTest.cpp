// The request deadline watcher on real sockets: a connection that overstays is shut down, one that
// is done in time is not, and a forgotten one is never touched; when the server stops, only the
// connections that wait for a request are closed.
#include "chartd/http/RequestDeadlines.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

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

    // A connected TCP pair on 127.0.0.1 instead.
    static std::unique_ptr<SocketPair> tcp()
    {
        auto pair = std::make_unique<SocketPair>();
        close(pair->m_watched);
        close(pair->m_peer);
        pair->m_watched = pair->m_peer = -1;
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            pair->m_peer = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(pair->m_peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                pair->m_watched = accept(listener, nullptr, nullptr);
        }
        close(listener);
        return pair;
    }

    // The peer sends bytes to the watched socket; with `consume`, the watched side reads them,
    // as the HTTP library does with the beginning of a request.
    void peerSends(std::string_view bytes, bool consume)
    {
        ASSERT_EQ(send(m_peer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        if (!consume)
            return;
        pollfd wait{m_watched, POLLIN, 0};
        ASSERT_EQ(poll(&wait, 1, 5000), 1);
        char buffer[64];
        ASSERT_EQ(recv(m_watched, buffer, sizeof buffer, 0), ssize_t(bytes.size()));
    }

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

TEST(RequestDeadlines, CutsAnUploadThatFallsBehindItsPaceOnlyWhileItIsReceived)
{
    constexpr std::size_t kRate = 1024;  // bytes a second
    constexpr auto kGrace = 4s;
    const Clock::time_point t0 = Clock::now();
    std::atomic<Clock::time_point> now{t0};
    chartd::RequestDeadlines deadlines(30s, [&now] { return now.load(); });

    struct Upload {
        const char* name;
        std::size_t receivedBy10s;  // bytes of its body in, 10 s after its headers
        bool received;             // its body was whole before then
        bool cut;
    };
    const Upload uploads[] = {
        {"keeps up", 6 * kRate, false, false},
        {"falls a byte behind", 6 * kRate - 1, false, true},
        {"trickles a byte now and then", 3, false, true},
        {"slow but whole in time", 10, true, false},
    };
    std::vector<std::unique_ptr<SocketPair>> sockets;
    std::vector<std::unique_ptr<std::atomic<std::size_t>>> counts;
    for (std::size_t i = 0; i < std::size(uploads); ++i) {
        sockets.push_back(std::make_unique<SocketPair>());
        counts.push_back(std::make_unique<std::atomic<std::size_t>>(0));
        ASSERT_TRUE(sockets.back()->open());
        deadlines.start(sockets.back().get(), sockets.back()->watched());
        deadlines.watchUpload(sockets.back().get(), counts.back().get(), kRate, kGrace);
    }

    // Within the grace nothing is owed.
    now = t0 + kGrace;
    deadlines.cutOverdue();
    for (std::size_t i = 0; i < std::size(uploads); ++i)
        EXPECT_FALSE(sockets[i]->peerSeesEnd()) << uploads[i].name;

    now = t0 + 10s;
    for (std::size_t i = 0; i < std::size(uploads); ++i) {
        counts[i]->store(uploads[i].receivedBy10s);
        if (uploads[i].received)
            deadlines.uploadReceived(sockets[i].get());
    }
    deadlines.cutOverdue();
    for (std::size_t i = 0; i < std::size(uploads); ++i) {
        SCOPED_TRACE(uploads[i].name);
        EXPECT_EQ(sockets[i]->peerSeesEnd(), uploads[i].cut);
    }

    // A restart (the answer is out) ends the watch as well.
    SocketPair answered;
    std::atomic<std::size_t> none{0};
    deadlines.start(&answered, answered.watched());
    deadlines.watchUpload(&answered, &none, kRate, kGrace);
    deadlines.restart(&answered);
    now = t0 + 20s;
    deadlines.cutOverdue();
    EXPECT_FALSE(answered.peerSeesEnd());
    deadlines.forget(&answered);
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

TEST(RequestDeadlines, WhenStoppingCutsOnlyConnectionsThatWaitForARequest)
{
    chartd::RequestDeadlines deadlines(30s);
    std::atomic<bool> busy{true};
    std::atomic<bool> done{false};
    SocketPair inRequest;
    SocketPair unread;
    SocketPair waiting;
    SocketPair untracked;
    ASSERT_TRUE(inRequest.open() && unread.open() && waiting.open() && untracked.open());
    deadlines.start(&inRequest, inRequest.watched(), &busy);
    deadlines.start(&unread, unread.watched(), &done);
    deadlines.start(&waiting, waiting.watched(), &done);
    deadlines.start(&untracked, untracked.watched());
    unread.peerSends("GET /chart", false);

    EXPECT_EQ(deadlines.cutIdle(0ms), 2u);
    EXPECT_FALSE(inRequest.peerSeesEnd()) << "a connection in the middle of a request was cut";
    EXPECT_FALSE(unread.peerSeesEnd()) << "a request not yet read was cut";
    EXPECT_TRUE(waiting.peerSeesEnd()) << "a connection waiting for a request stays open";
    EXPECT_TRUE(untracked.peerSeesEnd()) << "a connection without a request flag stays open";

    // Once its answer is done, the busy connection goes at the next round.
    busy = false;
    EXPECT_EQ(deadlines.cutIdle(0ms), 1u);
    EXPECT_TRUE(inRequest.peerSeesEnd());
}

struct BegunCase {
    const char* name;
    bool answered;              // the connection has had an answer before the bytes come
    std::chrono::milliseconds after;  // how long after that answer (or the opening) they come
};

// The beginning of a request line that the library has already read: nothing unread on the
// socket and no request flagged, only the kernel's counts tell.
const BegunCase kBegunCases[] = {
    {"on a new connection", false, 0ms},
    {"on a kept-alive connection, well after its answer", true, 200ms},
};

TEST(RequestDeadlines, WhenStoppingSparesATcpConnectionWhoseRequestHasBegun)
{
    for (const BegunCase& c : kBegunCases) {
        SCOPED_TRACE(c.name);
        chartd::RequestDeadlines deadlines(30s);
        const std::atomic<bool> notInRequest{false};
        const auto connection = SocketPair::tcp();
        ASSERT_TRUE(connection->open());
        deadlines.start(connection.get(), connection->watched(), &notInRequest);
        if (c.answered) {
            connection->peerSends("GET /healthz HTTP/1.1\r\n\r\n", true);
            deadlines.restart(connection.get());
        }
        std::this_thread::sleep_for(c.after);
        connection->peerSends("GET /ch", true);
        std::this_thread::sleep_for(50ms);

        EXPECT_EQ(deadlines.cutIdle(0ms), 0u);
        EXPECT_FALSE(connection->peerSeesEnd()) << "a connection that is sending a request was cut";
        deadlines.forget(connection.get());
    }
}

TEST(RequestDeadlines, WhenStoppingCutsATcpConnectionQuietSinceItsAnswer)
{
    chartd::RequestDeadlines deadlines(30s);
    const std::atomic<bool> notInRequest{false};
    const auto connection = SocketPair::tcp();
    ASSERT_TRUE(connection->open());
    deadlines.start(connection.get(), connection->watched(), &notInRequest);
    connection->peerSends("GET /healthz HTTP/1.1\r\n\r\n", true);
    deadlines.restart(connection.get());

    // Just answered: it may be about to send its next request.
    EXPECT_EQ(deadlines.cutIdle(10s), 0u);
    EXPECT_FALSE(connection->peerSeesEnd());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(deadlines.cutIdle(50ms), 1u);
    EXPECT_TRUE(connection->peerSeesEndWithin(5s));
}

}  // namespace
