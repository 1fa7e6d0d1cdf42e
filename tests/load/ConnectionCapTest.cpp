// More connections than chartd accepts at once: the real program holds no more than its cap,
// and serves new clients again once the crowd has gone.
#include "ChartdProcess.h"
#include "RawConnection.h"

#include "Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using load::ChartdProcess;
using load::RawConnection;

constexpr unsigned kCrowd = chartd::kMaxConnections + 88;
constexpr int kRefusedInFlight = 2;

int healthStatus(std::uint16_t port)
{
    RawConnection connection(port);
    if (!connection.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
        return 0;
    const auto response = connection.readResponse(5s);
    return response ? response->status : 0;
}

TEST(ConnectionCapTest, HoldsNoMoreThanItsCapAndRecoversWhenTheCrowdLeaves)
{
    ChartdProcess chartd(CHARTD_PROGRAM);
    const int baseline = chartd.openDescriptors();
    ASSERT_GT(baseline, 0);

    int peak = baseline;
    {
        std::vector<RawConnection> crowd;
        for (unsigned i = 0; i < kCrowd; ++i)
            crowd.emplace_back(chartd.port());

        // The server takes the crowd in as fast as it can; wait until it has taken the cap's worth
        // (or stopped taking more), sampling its descriptor table meanwhile.
        const auto deadline = Clock::now() + 10s;
        auto lastGrowth = Clock::now();
        while (Clock::now() < deadline && Clock::now() - lastGrowth < 1s) {
            const int now = chartd.openDescriptors();
            if (now > peak) {
                peak = now;
                lastGrowth = Clock::now();
            }
            std::this_thread::sleep_for(20ms);
        }
        RecordProperty("descriptors_baseline", baseline);
        RecordProperty("descriptors_peak", peak);
        // A connection refused at the cap is open for a moment before the server closes it.
        EXPECT_LE(peak - baseline, int(chartd::kMaxConnections) + kRefusedInFlight);
        // Well over half of the cap was taken in: the crowd did reach the server.
        EXPECT_GT(peak - baseline, int(chartd::kMaxConnections) / 2);
    }

    EXPECT_EQ(healthStatus(chartd.port()), 200);
}

}  // namespace
