// chartd stopped by SIGTERM while requests are in flight: it refuses new connections at once,
// answers every request it had begun (each answer closing its connection), closes the idle
// connections, and exits 0; requests that outlast --drain-seconds are cut then.
#include "HttpClient.h"
#include "RawConnection.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using load::RawConnection;
using load::RawResponse;
using service::NotifySocket;
using service::ServiceProcess;

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// chartd on a free loopback port, telling its state to a notify socket of the test's.
class StoppingChartd {
public:
    explicit StoppingChartd(std::vector<std::string> options = {})
    {
        std::vector<std::string> arguments{CHARTD_PROGRAM, "--listen", "127.0.0.1:0", "--threads", "2"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        m_process = std::make_unique<ServiceProcess>(arguments, std::vector<std::string>{"NOTIFY_SOCKET=" + m_manager.address()});
        const auto line = m_process->waitForOutputLine(" listening on ", 10s);
        if (!line || m_manager.receive(10s) != "READY=1")
            throw std::runtime_error("chartd did not get ready: " + m_process->errors());
        m_port = service::listeningPort(*line);
    }

    std::uint16_t port() const { return m_port; }
    ServiceProcess& process() { return *m_process; }

    // Connections chartd holds now, from its own metrics (the asking connection included).
    int openConnections() const
    {
        const auto metrics = chartd::test::perform({"GET", chartd::test::localUrl(m_port) + "/metrics"});
        const std::string name = "\nchartd_connections_open ";
        const std::size_t at = metrics.body.find(name);
        return at == std::string::npos ? -1 : std::stoi(metrics.body.substr(at + name.size()));
    }
    // Waits until chartd holds `count` connections besides the asking one.
    bool holds(int count) const
    {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            if (openConnections() == count + 1)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // SIGTERM, then waits for STOPPING=1.
    bool stop()
    {
        m_process->signal(SIGTERM);
        return m_manager.receive(10s) == "STOPPING=1";
    }

private:
    NotifySocket m_manager;
    std::unique_ptr<ServiceProcess> m_process;
    std::uint16_t m_port = 0;
};

std::string chartTarget(const std::string& text)
{
    return "/chart?cht=qr&chs=120x120&chl=" + chartd::test::percentEncode(text);
}

bool closesConnection(const RawResponse& response)
{
    return response.head.find("\r\nConnection: close") != std::string::npos;
}

// A request whose beginning is sent before the stop and whose end after it.
struct SlowRequest {
    const char* name;
    std::string beginning;
    std::string end;
};

std::vector<SlowRequest> slowRequests(int index)
{
    const std::string text = "slow " + std::to_string(index);
    const std::string body = "cht=qr&chs=120x120&chl=" + chartd::test::percentEncode(text);
    const std::string post = "POST /chart HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    return {
        {"headers unfinished", "GET " + chartTarget(text) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", "\r\n"},
        {"request line unfinished", "GET " + chartTarget(text), " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"body unfinished", post + body.substr(0, 10), body.substr(10)},
    };
}

TEST(GracefulStop, EveryRequestInFlightIsAnsweredNewConnectionsAreRefusedIdleOnesClosed)
{
    constexpr int kRounds = 12;
    constexpr int kIdle = 8;
    StoppingChartd chartd;

    std::vector<std::pair<SlowRequest, RawConnection>> slow;
    for (int i = 0; i < kRounds; ++i) {
        for (SlowRequest& request : slowRequests(i)) {
            slow.emplace_back(std::move(request), RawConnection(chartd.port()));
            ASSERT_TRUE(slow.back().second.send(slow.back().first.beginning));
        }
    }
    // Kept alive after one answer each, now waiting for nothing.
    std::vector<RawConnection> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.emplace_back(chartd.port());
        ASSERT_TRUE(idle.back().send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        ASSERT_TRUE(idle.back().readResponse(5s));
    }
    ASSERT_TRUE(chartd.holds(int(slow.size()) + kIdle)) << "chartd did not take in every connection";
    // Requests begun a while before the stop, by clients that paused: nothing about them is recent.
    std::this_thread::sleep_for(500ms);

    const auto stopped = Clock::now();
    ASSERT_TRUE(chartd.stop());
    EXPECT_FALSE(service::connects(chartd.port())) << "a new connection was taken in after STOPPING=1";

    for (auto& [request, connection] : slow) {
        SCOPED_TRACE(request.name);
        ASSERT_TRUE(connection.send(request.end)) << "cut before its request was complete";
        const auto response = connection.readResponse(10s);
        ASSERT_TRUE(response) << "no answer";
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body.substr(0, kPngSignature.size()), kPngSignature);
        EXPECT_TRUE(closesConnection(*response)) << response->head;
        EXPECT_TRUE(connection.closedByPeerWithin(5s)) << "the connection stays open after its last answer";
    }
    for (RawConnection& connection : idle)
        EXPECT_TRUE(connection.closedByPeerWithin(5s)) << "an idle connection stays open";

    EXPECT_EQ(chartd.process().waitForExit(10s), 0);
    EXPECT_LT(Clock::now() - stopped, 8s) << "the stop waited for its drain limit though nothing was left";
    EXPECT_EQ(chartd.process().errors(), "") << "a connection was cut";
}

TEST(GracefulStop, NoRequestFailsUnderLoad)
{
    constexpr int kClients = 16;
    StoppingChartd chartd;
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::atomic<int> told{0};

    // Each client asks for new charts back to back on a kept-alive connection, and connects again
    // when an answer says that the connection closes, until connecting is refused.
    const auto client = [&](int id) {
        for (int request = 0;; ) {
            std::unique_ptr<RawConnection> connection;
            try {
                connection = std::make_unique<RawConnection>(chartd.port());
            } catch (const std::runtime_error&) {
                return;  // refused: the server has stopped accepting
            }
            while (true) {
                const std::string target = chartTarget("client " + std::to_string(id) + " request " + std::to_string(request++));
                if (!connection->send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
                    ++failed;
                    return;
                }
                const auto response = connection->readResponse(10s);
                if (!response || response->status != 200) {
                    ++failed;
                    return;
                }
                ++answered;
                if (closesConnection(*response)) {
                    ++told;
                    break;
                }
            }
        }
    };
    std::vector<std::thread> clients;
    for (int id = 0; id < kClients; ++id)
        clients.emplace_back(client, id);
    const auto deadline = Clock::now() + 20s;
    while (answered < 2000 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const int beforeStop = answered;
    EXPECT_TRUE(chartd.stop());
    for (std::thread& thread : clients)
        thread.join();

    RecordProperty("answered_before_stop", beforeStop);
    RecordProperty("answered", answered.load());
    EXPECT_GE(beforeStop, 2000) << "the load never got going";
    EXPECT_EQ(failed, 0) << "requests sent on a connection the server then cut";
    EXPECT_EQ(told, kClients) << "every client is told its connection closes, once";
    EXPECT_EQ(chartd.process().waitForExit(10s), 0);
    EXPECT_EQ(chartd.process().errors(), "");
}

TEST(GracefulStop, ARequestThatOutlastsTheDrainIsCutThen)
{
    StoppingChartd chartd({"--drain-seconds", "1"});
    RawConnection stalled(chartd.port());
    ASSERT_TRUE(stalled.send("GET " + chartTarget("never finished") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    ASSERT_TRUE(chartd.holds(1));

    const auto stopped = Clock::now();
    ASSERT_TRUE(chartd.stop());
    EXPECT_TRUE(stalled.closedByPeerWithin(10s));
    EXPECT_EQ(chartd.process().waitForExit(10s), 0);
    const auto took = Clock::now() - stopped;
    EXPECT_GE(took, 1s) << "cut before the drain's time was up";
    EXPECT_LT(took, 5s);
    EXPECT_NE(chartd.process().errors().find("chartd: closed 1 connection still busy after --drain-seconds 1\n"),
              std::string::npos)
        << chartd.process().errors();
}

}  // namespace
