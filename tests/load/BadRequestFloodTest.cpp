// A flood of bad requests against the real chartd program: every one is answered 400 on a
// connection that stays usable, and the process's memory does not grow once it is warm.
#include "ChartdProcess.h"
#include "RawConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define GLYPHON_LOAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLYPHON_LOAD_SANITIZED 1
#endif
#endif

namespace {

using namespace std::chrono_literals;
using load::ChartdProcess;
using load::RawConnection;

struct BadRequest {
    const char* name;
    const char* target;
};

// Each fails a different check of the chart parameters.
const BadRequest kBadRequests[] = {
    {"no text", "/chart?chs=150x150&cht=qr"},
    {"empty text", "/chart?chs=150x150&cht=qr&chl="},
    {"other chart type", "/chart?chs=150x150&cht=bar&chl=abc"},
    {"size out of range", "/chart?chs=1001x150&cht=qr&chl=abc"},
    {"size not a number", "/chart?chs=12ax150&cht=qr&chl=abc"},
    {"broken escape", "/chart?chs=150x150&cht=qr&chl=%G1"},
    {"unknown character set", "/chart?chs=150x150&cht=qr&chl=abc&choe=KOI8-R"},
    {"character outside the set", "/chart?chs=150x150&cht=qr&chl=%E2%82%AC&choe=ISO-8859-1"},
    {"bad level", "/chart?chs=150x150&cht=qr&chl=abc&chld=X"},
    {"margin out of range", "/chart?chs=150x150&cht=qr&chl=abc&chld=L%7C101"},
    {"symbol larger than the picture", "/chart?chs=20x20&cht=qr&chl=abcdefghijklmnopqrstuvwxyz"},
};

constexpr int kConnections = 4;
constexpr int kWarmUpRequests = 2000;
constexpr int kFloodRequests = 10000;
// Growth allowed after the warm-up, in KiB: allocator slack, far below what a leak of even
// 100 bytes per request would add over the flood.
constexpr long kGrowthBoundKiB = 768;

class BadRequestFloodTest : public ::testing::Test {
protected:
    // Sends `count` bad requests, spread over the connections, and checks each answer.
    void flood(int count)
    {
        for (int i = 0; i < count && !HasFailure(); ++i) {
            const BadRequest& bad = kBadRequests[i % std::size(kBadRequests)];
            RawConnection& connection = m_connections[std::size_t(i % kConnections)];
            ASSERT_TRUE(connection.send(std::string("GET ") + bad.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
                << bad.name;
            const auto response = connection.readResponse(5s);
            ASSERT_TRUE(response) << bad.name << ": no answer to request " << i;
            ASSERT_EQ(response->status, 400) << bad.name;
            ASSERT_FALSE(response->body.empty()) << bad.name << ": no reason given";
        }
    }

    ChartdProcess m_chartd{CHARTD_PROGRAM};
    std::vector<RawConnection> m_connections;
};

TEST_F(BadRequestFloodTest, EveryBadRequestIsAnswered400AndMemoryStaysFlat)
{
    for (int i = 0; i < kConnections; ++i)
        m_connections.emplace_back(m_chartd.port());

    flood(kWarmUpRequests);
    const long warm = m_chartd.residentKiB();
    flood(kFloodRequests);
    const long after = m_chartd.residentKiB();
    ASSERT_GT(warm, 0);
    RecordProperty("rss_warm_kib", std::to_string(warm));
    RecordProperty("rss_after_kib", std::to_string(after));

#ifdef GLYPHON_LOAD_SANITIZED
    // The address sanitizer keeps freed memory in quarantine, so resident size says nothing here.
    std::cout << "memory bound not checked under the address sanitizer (" << warm << " -> " << after << " KiB)\n";
#else
    EXPECT_LE(after - warm, kGrowthBoundKiB) << "resident memory went from " << warm << " to " << after << " KiB";
#endif
}

}  // namespace
