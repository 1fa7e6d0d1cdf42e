// More connections than chartd accepts at once: the real program holds no more than its cap,
// and serves new clients again as soon as the crowd has gone.
#include "ChartdProcess.h"
#include "RawConnection.h"

#include "chartd/http/Server.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using load::ChartdProcess;
using load::RawConnection;

constexpr unsigned kBatch = 64;
constexpr unsigned kBeyondCap = 88;
constexpr int kRefusedInFlight = 2;

// One GET /healthz on a new connection; its status, or 0 when no answer came within 2 s: what a
// client should wait at most on an idle loopback server. The wait, connecting included, goes into
// the test's report as `property` (in milliseconds), for runs repeated by hand.
int healthStatus(std::uint16_t port, const std::string& property)
{
    const auto start = Clock::now();
    int status = 0;
    {
        RawConnection connection(port);
        if (connection.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
            const auto response = connection.readResponse(2s);
            status = response ? response->status : 0;
        }
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ::testing::Test::RecordProperty(property, std::to_string(waited.count()));
    return status;
}

// Watches how many connections a chartd holds, from its descriptor table.
class Crowd {
public:
    explicit Crowd(const ChartdProcess& chartd) : m_chartd(chartd), m_baseline(chartd.openDescriptors()) {}

    // Opens the cap's worth of connections, in batches that the listen queue can always hold so
    // that no client waits on a dropped handshake; returns how many chartd took in.
    int fillToCap()
    {
        for (unsigned batch = 0; batch < chartd::kMaxConnections / kBatch; ++batch) {
            for (unsigned i = 0; i < kBatch; ++i)
                m_connections.emplace_back(m_chartd.port());
            takeIn(int(m_connections.size()), 10s);
        }
        return takeIn(int(chartd::kMaxConnections), 10s);
    }
    // Opens `count` more connections and waits up to `limit` for chartd to take them in;
    // returns the most connections it held meanwhile.
    int add(unsigned count, std::chrono::milliseconds limit)
    {
        for (unsigned i = 0; i < count; ++i)
            m_connections.emplace_back(m_chartd.port());
        return takeIn(int(m_connections.size()), limit);
    }
    // Closes every connection at once.
    void leave() { m_connections.clear(); }
    int baseline() const { return m_baseline; }

private:
    // Waits until chartd holds at least `count` connections, sampling its descriptor table;
    // returns the highest count seen.
    int takeIn(int count, std::chrono::milliseconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        int peak = m_chartd.openDescriptors();
        while (Clock::now() < deadline && peak - m_baseline < count) {
            std::this_thread::sleep_for(10ms);
            peak = std::max(peak, m_chartd.openDescriptors());
        }
        return peak - m_baseline;
    }

    const ChartdProcess& m_chartd;
    const int m_baseline;
    std::vector<RawConnection> m_connections;
};

TEST(ConnectionCapTest, HoldsNoMoreThanItsCapRecoversWhenTheCrowdLeavesAndStopsPromptly)
{
    ChartdProcess chartd(CHARTD_PROGRAM);
    Crowd crowd(chartd);
    ASSERT_GT(crowd.baseline(), 0);

    EXPECT_EQ(crowd.fillToCap(), int(chartd::kMaxConnections)) << "the server did not take in its cap's worth";
    // Gives the server time to take in what it would beyond the cap.
    const int peak = crowd.add(kBeyondCap, 1s);
    RecordProperty("connections_peak", peak);
    // A connection refused at the cap is open for a moment before the server closes it.
    EXPECT_LE(peak, int(chartd::kMaxConnections) + kRefusedInFlight);
    crowd.leave();

    EXPECT_EQ(healthStatus(chartd.port(), "first_client_wait_ms"), 200)
        << "the first client after the crowd had no answer within 2 s";

    // Every worker must see the stop, also one that was at its share of the cap.
    EXPECT_TRUE(chartd.stopWithin(3s)) << "chartd took longer than 3 s to stop after SIGTERM";
}

struct StalledCase {
    const char* name;
    const char* threads;
};

// Each worker holds its share of the cap, a whole multiple of 128 connections.
const StalledCase kStalledCases[] = {
    {"one worker", "1"},
    {"two workers", "2"},
};

// A crowd at the cap that leaves while chartd does not run (as on a busy machine): each worker
// then finds all of its connections closed at one go, and must still take the next client at once.
TEST(ConnectionCapTest, ACrowdLeavingWhileTheServerIsDescheduledHoldsUpNoOne)
{
    for (const StalledCase& c : kStalledCases) {
        SCOPED_TRACE(c.name);
        ChartdProcess chartd(CHARTD_PROGRAM, {"--threads", c.threads});
        Crowd crowd(chartd);
        ASSERT_EQ(crowd.fillToCap(), int(chartd::kMaxConnections));

        ASSERT_EQ(kill(chartd.pid(), SIGSTOP), 0);
        crowd.leave();
        // Lets the kernel deliver every close before the server runs again.
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(kill(chartd.pid(), SIGCONT), 0);

        EXPECT_EQ(healthStatus(chartd.port(), std::string("first_client_wait_ms_") + c.threads), 200)
            << "the first client after the crowd had no answer within 2 s";
    }
}

}  // namespace
