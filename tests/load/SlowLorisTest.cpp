// Slow-loris clients: connections that open a request and then send it slowly or not at all.
// The server must cut them by its time-outs and keep serving everyone else. The server runs in
// this process with a small connection cap and short time-outs so that a run takes seconds.
#include "RawConnection.h"

#include "chartd/http/Server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using load::RawConnection;

constexpr unsigned kCap = 16;
constexpr unsigned kIdleSeconds = 2;
constexpr unsigned kRequestSeconds = 4;
// Time-outs are checked on a coarse clock; allow this much beyond the longer one.
constexpr auto kCutSlack = 3s;

struct CurlFree {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};

// One GET with a fresh connection; the HTTP status, or 0 when no answer came within `limit`.
long fetchStatus(std::uint16_t port, std::chrono::milliseconds limit)
{
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/chart?chs=150x150&cht=qr&chl=https%3A%2F%2Fexample.org";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, long(limit.count()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION,
                     +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    long status = 0;
    if (curl_easy_perform(curl.get()) == CURLE_OK)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Retries a GET until it is answered 200 or `limit` passes: while the server is at its cap it
// refuses new connections, so a client only gets through once a slot is free.
bool servedWithin(std::uint16_t port, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (fetchStatus(port, 1000ms) == 200)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Connections that each begin a request and then add one byte per `trickle` (never, when
// zero), watched on a thread of their own until the server closes them.
class LorisSwarm {
public:
    LorisSwarm(std::uint16_t port, unsigned count, std::chrono::milliseconds trickle) : m_trickle(trickle)
    {
        for (unsigned i = 0; i < count; ++i) {
            m_connections.emplace_back(port);
            m_connections.back().send("GET /chart?chs=150x150&cht=qr&chl=slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        m_open = count;
        m_thread = std::thread([this] { watch(); });
    }
    ~LorisSwarm()
    {
        m_stop = true;
        m_thread.join();
    }

    // True when the server has closed every connection within `limit`.
    bool waitAllClosed(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open == 0; });
    }
    unsigned open() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    void watch()
    {
        std::vector<bool> closed(m_connections.size(), false);
        auto nextByte = Clock::now() + m_trickle;
        while (!m_stop) {
            const bool trickleNow = m_trickle.count() > 0 && Clock::now() >= nextByte;
            if (trickleNow)
                nextByte += m_trickle;
            unsigned open = 0;
            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                if (!closed[i] && trickleNow && !m_connections[i].send("X"))
                    closed[i] = true;
                if (!closed[i] && m_connections[i].closedByPeerWithin(0ms))
                    closed[i] = true;
                open += closed[i] ? 0 : 1;
            }
            {
                std::lock_guard lock(m_mutex);
                m_open = open;
            }
            m_changed.notify_all();
            std::this_thread::sleep_for(20ms);
        }
    }

    std::chrono::milliseconds m_trickle;
    std::vector<RawConnection> m_connections;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_open = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

struct LorisCase {
    const char* name;
    std::chrono::milliseconds trickle;  // zero: the client goes silent after its first bytes
};

// Silent clients fall to the idle time-out; those that add a byte faster than it must still be
// cut by the time allowed for a whole request.
const LorisCase kLorisCases[] = {
    {"silent after a partial request", 0ms},
    {"one byte every 250 ms", 250ms},
};

class SlowLorisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chartd::ServerOptions options;
        options.host = "127.0.0.1";
        options.port = 0;
        options.threads = 2;
        options.maxConnections = kCap;
        options.connectionTimeoutSeconds = kIdleSeconds;
        options.requestTimeoutSeconds = kRequestSeconds;
        m_server = std::make_unique<chartd::Server>(options);
        m_server->start();
    }

    std::uint16_t port() const { return m_server->port(); }

    std::unique_ptr<chartd::Server> m_server;
};

TEST_F(SlowLorisTest, OtherClientsAreServedWhileLorisesHangOnAndLorisesAreCut)
{
    for (const LorisCase& c : kLorisCases) {
        SCOPED_TRACE(c.name);
        LorisSwarm swarm(port(), kCap / 2, c.trickle);

        // Served well before any time-out could have freed a worker or a slot.
        EXPECT_EQ(fetchStatus(port(), 1900ms), 200);
        EXPECT_GT(swarm.open(), 0u) << "the lorises were cut before the other client was served";

        EXPECT_TRUE(swarm.waitAllClosed(std::chrono::seconds(kRequestSeconds) + kCutSlack))
            << swarm.open() << " slow connections still open";
    }
}

TEST_F(SlowLorisTest, LorisesHoldingEverySlotAreCutAndServiceResumes)
{
    for (const LorisCase& c : kLorisCases) {
        SCOPED_TRACE(c.name);
        LorisSwarm swarm(port(), kCap + 8, c.trickle);

        EXPECT_TRUE(servedWithin(port(), std::chrono::seconds(kRequestSeconds) + kCutSlack));
        EXPECT_TRUE(swarm.waitAllClosed(std::chrono::seconds(kRequestSeconds) + kCutSlack))
            << swarm.open() << " slow connections still open";
    }
}

}  // namespace
