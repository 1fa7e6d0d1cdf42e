// More connections than chartd accepts at once: the real program holds no more than its cap,
// and serves new clients again once the crowd has gone.
#include "ChartdProcess.h"
#include "RawConnection.h"

#include "Server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

int healthStatus(std::uint16_t port)
{
    RawConnection connection(port);
    if (!connection.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
        return 0;
    const auto response = connection.readResponse(2s);
    return response ? response->status : 0;
}

TEST(ConnectionCapTest, HoldsNoMoreThanItsCapRecoversWhenTheCrowdLeavesAndStopsPromptly)
{
    ChartdProcess chartd(CHARTD_PROGRAM);
    const int baseline = chartd.openDescriptors();
    ASSERT_GT(baseline, 0);

    // Waits until chartd holds at least `count` connections beyond its baseline, sampling its
    // descriptor table; returns the highest count of descriptors seen.
    const auto takeIn = [&](int count, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        int peak = chartd.openDescriptors();
        while (Clock::now() < deadline && peak - baseline < count) {
            std::this_thread::sleep_for(10ms);
            peak = std::max(peak, chartd.openDescriptors());
        }
        return peak;
    };

    {
        // The cap's worth in batches that the listen queue can always hold, so that no client
        // waits on a dropped handshake.
        std::vector<RawConnection> crowd;
        for (unsigned batch = 0; batch < chartd::kMaxConnections / kBatch; ++batch) {
            for (unsigned i = 0; i < kBatch; ++i)
                crowd.emplace_back(chartd.port());
            takeIn(int(crowd.size()), 10s);
        }
        const int full = takeIn(int(chartd::kMaxConnections), 10s);
        EXPECT_EQ(full - baseline, int(chartd::kMaxConnections)) << "the server did not take in its cap's worth";

        for (unsigned i = 0; i < kBeyondCap; ++i)
            crowd.emplace_back(chartd.port());
        // Gives the server time to take in what it would beyond the cap.
        const int peak = takeIn(int(chartd::kMaxConnections + kBeyondCap), 1s);
        RecordProperty("descriptors_baseline", baseline);
        RecordProperty("descriptors_peak", peak);
        // A connection refused at the cap is open for a moment before the server closes it.
        EXPECT_LE(peak - baseline, int(chartd::kMaxConnections) + kRefusedInFlight);
    }

    // Usually the next client is answered at once; now and then, after such a crowd, the server
    // takes until its silence time-out to take in new connections, so allow that long.
    const auto deadline = Clock::now() + std::chrono::seconds(chartd::kConnectionTimeoutSeconds + 5);
    int status = 0;
    while (status != 200 && Clock::now() < deadline)
        status = healthStatus(chartd.port());
    EXPECT_EQ(status, 200);

    // Every worker must see the stop, also one that was at its share of the cap.
    EXPECT_TRUE(chartd.stopWithin(3s)) << "chartd took longer than 3 s to stop after SIGTERM";
}

}  // namespace
