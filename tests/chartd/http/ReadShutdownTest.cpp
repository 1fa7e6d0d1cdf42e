// A server that stops while an upload is still coming in: the read pool stops first and lives on
// until the HTTP side has stopped, so an upload whose body ends in between is answered that chartd
// is stopping, never handed to a pool that is gone. The window between the two is held open by the
// settings' hook, so that the upload ends inside it every time (built with AddressSanitizer, a
// pool freed too early shows as a use after free).
#include "chartd/http/Server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

int connectTo(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Everything the server sends until it closes the connection or `limit` passes.
std::string receiveAll(int fd, std::chrono::milliseconds limit)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, int(left.count())) != 1)
            return out;
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return out;
        out.append(buffer, std::size_t(got));
    }
}

bool uploadsAtOnceReach(const chartd::Server& server, int count)
{
    const std::string line = "\nchartd_read_uploads " + std::to_string(count) + "\n";
    for (int i = 0; i < 500; ++i) {
        if (server.metrics().exposition().find(line) != std::string::npos)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ReadShutdown, AnUploadEndingBetweenThePoolsStopAndTheServersIsToldChartdIsStopping)
{
    std::promise<void> poolStopped;
    std::promise<void> uploadEnded;
    std::shared_future<void> ended = uploadEnded.get_future().share();
    chartd::ServerOptions options;
    options.port = 0;
    options.threads = 2;
    options.read.afterPoolStop = [&poolStopped, ended] {
        poolStopped.set_value();
        ended.wait_for(10s);
    };
    chartd::Server server(options);
    server.start();

    const std::string boundary = "shutdownBoundary";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n\r\n"
                             "\x89PNG\r\n\x1a\nnot really\r\n--" +
                             boundary + "--\r\n";
    const std::string head = "POST /v1/read-qr-code/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                             "boundary=" +
                             boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    const std::string first = head + body.substr(0, body.size() - 1);
    ASSERT_EQ(send(fd, first.data(), first.size(), MSG_NOSIGNAL), ssize_t(first.size()));
    ASSERT_TRUE(uploadsAtOnceReach(server, 1)) << "the upload's head never came in";

    std::thread stopper([&server] { server.stop(); });
    ASSERT_EQ(poolStopped.get_future().wait_for(10s), std::future_status::ready);
    // The pool has stopped, the HTTP side not yet: the upload ends now.
    ASSERT_EQ(send(fd, body.data() + body.size() - 1, 1, MSG_NOSIGNAL), 1);
    const std::string answer = receiveAll(fd, 5s);
    uploadEnded.set_value();
    stopper.join();
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nRetry-After: 10\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("chartd is stopping, try again later"), std::string::npos) << answer;
}

}  // namespace
