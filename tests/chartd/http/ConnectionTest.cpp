// How the server treats many, idle, slow and surplus connections.
#include "chartd/http/Server.h"
#include "HttpClient.h"
#include "QrDecode.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using chartd::test::HttpResponse;
using chartd::test::localUrl;
using chartd::test::perform;

// A raw TCP connection to the server, for clients that misbehave.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port) : m_fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    bool sendText(const std::string& text) { return send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }

    // Reads until the server closes the connection or the deadline passes; returns whether it
    // closed, with what it sent in `received`.
    bool closedByServerWithin(std::chrono::seconds deadline, std::string* received = nullptr)
    {
        return readUntil(deadline, received, {});
    }

    // Reads until what arrived ends with `marker`; false when the connection closes first or the
    // deadline passes.
    bool receivedWithin(std::chrono::seconds deadline, const std::string& marker)
    {
        std::string received;
        return !readUntil(deadline, &received, marker) && received.size() >= marker.size() &&
               received.compare(received.size() - marker.size(), marker.size(), marker) == 0;
    }

private:
    bool readUntil(std::chrono::seconds deadline, std::string* received, const std::string& marker)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            pollfd wait{m_fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (poll(&wait, 1, int(std::max<long long>(1, left.count()))) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return true;
            if (received) {
                received->append(buffer, std::size_t(got));
                if (!marker.empty() && received->size() >= marker.size() &&
                    received->compare(received->size() - marker.size(), marker.size(), marker) == 0)
                    return false;
            }
        }
        return false;
    }

    int m_fd;
    bool m_connected = false;
};

TEST(Connections, ParallelClientsAllGetTheirOwnChart)
{
    chartd::ServerOptions options;
    options.port = 0;
    chartd::Server server(options);
    server.start();

    constexpr int kClients = 16;
    constexpr int kRequestsEach = 12;
    std::atomic<int> correct{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            for (int i = 0; i < kRequestsEach; ++i) {
                const std::string text = "client " + std::to_string(client) + " request " + std::to_string(i) + " ✓";
                const int side = 150 + 10 * (client % 5);
                try {
                    const HttpResponse response = perform(
                        {"GET", localUrl(server.port()) + "/chart?cht=qr&chs=" + std::to_string(side) + "x" +
                                    std::to_string(side) + "&chld=M&chl=" + chartd::test::percentEncode(text)});
                    const glyphon::test::DecodedQr qr = glyphon::test::decodeQrPng(response.body);
                    if (response.status == 200 && qr.found && qr.text == text && qr.imageWidth == side)
                        ++correct;
                } catch (const std::exception&) {
                }
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(correct.load(), kClients * kRequestsEach);
}

TEST(Connections, KeepAliveServesSeveralRequestsOnOneConnection)
{
    chartd::ServerOptions options;
    options.port = 0;
    chartd::Server server(options);
    server.start();

    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected());
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: test\r\n\r\n";
    ASSERT_TRUE(connection.sendText(request + request + "GET /healthz HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n"));
    std::string received;
    ASSERT_TRUE(connection.closedByServerWithin(std::chrono::seconds(30), &received));
    std::size_t answers = 0;
    for (std::size_t at = received.find("HTTP/1.1 200"); at != std::string::npos; at = received.find("HTTP/1.1 200", at + 1))
        ++answers;
    EXPECT_EQ(answers, 3u);
}

TEST(Connections, IdleAndStalledConnectionsTimeOut)
{
    chartd::ServerOptions options;
    options.port = 0;
    options.connectionTimeoutSeconds = 1;
    chartd::Server server(options);
    server.start();

    RawConnection idle(server.port());
    RawConnection stalled(server.port());
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(stalled.connected());
    ASSERT_TRUE(stalled.sendText("GET /chart?cht=qr&chs=100x100&chl=a HTTP/1.1\r\nHost: te"));
    EXPECT_TRUE(idle.closedByServerWithin(std::chrono::seconds(30)));
    EXPECT_TRUE(stalled.closedByServerWithin(std::chrono::seconds(30)));
    EXPECT_EQ(perform({"GET", localUrl(server.port()) + "/healthz"}).status, 200);
}

TEST(Connections, ConnectionsBeyondTheCapWaitForAFreeSlot)
{
    chartd::ServerOptions options;
    options.port = 0;
    options.threads = 1;
    options.maxConnections = 2;
    chartd::Server server(options);
    server.start();

    const std::string request = "GET /healthz HTTP/1.1\r\nHost: a\r\n\r\n";
    auto first = std::make_unique<RawConnection>(server.port());
    RawConnection second(server.port());
    ASSERT_TRUE(first->connected());
    ASSERT_TRUE(second.connected());
    // Both answered and kept alive: the server holds them when the third arrives.
    ASSERT_TRUE(first->sendText(request));
    ASSERT_TRUE(second.sendText(request));
    ASSERT_TRUE(first->receivedWithin(std::chrono::seconds(30), "\r\n\r\nok"));
    ASSERT_TRUE(second.receivedWithin(std::chrono::seconds(30), "\r\n\r\nok"));

    RawConnection third(server.port());
    ASSERT_TRUE(third.connected());
    ASSERT_TRUE(third.sendText(request));
    EXPECT_FALSE(third.receivedWithin(std::chrono::seconds(1), "\r\n\r\nok")) << "served beyond the cap";
    first.reset();
    EXPECT_TRUE(third.receivedWithin(std::chrono::seconds(30), "\r\n\r\nok")) << "not served once a slot was free";
}

TEST(Connections, StartFailsClearlyWhenThePortIsTaken)
{
    chartd::ServerOptions options;
    options.port = 0;
    chartd::Server first(options);
    first.start();
    options.port = first.port();
    chartd::Server second(options);
    try {
        second.start();
        FAIL() << "a second server started on the same port";
    } catch (const chartd::StartError& error) {
        EXPECT_TRUE(error.addressInUse());
        EXPECT_NE(std::string(error.what()).find("already in use"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(second.running());

    chartd::ServerOptions badHost;
    badHost.host = "no-such-host.invalid";
    badHost.port = 0;
    chartd::Server third(badHost);
    try {
        third.start();
        FAIL() << "started on a host that does not resolve";
    } catch (const chartd::StartError& error) {
        EXPECT_FALSE(error.addressInUse());
    }
}

TEST(Connections, StopEndsServiceAndRestartWorks)
{
    chartd::ServerOptions options;
    options.port = 0;
    chartd::Server server(options);
    server.start();
    const std::uint16_t port = server.port();
    EXPECT_EQ(perform({"GET", localUrl(port) + "/healthz"}).status, 200);
    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_THROW(perform({"GET", localUrl(port) + "/healthz"}), std::runtime_error);
    server.start();
    EXPECT_EQ(perform({"GET", localUrl(server.port()) + "/healthz"}).status, 200);
}

}  // namespace
