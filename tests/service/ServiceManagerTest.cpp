// chartd under a service manager: readiness and stopping told through NOTIFY_SOCKET, and sockets
// handed over by socket activation (systemd-socket-activate starts it as systemd would).
#include "HttpClient.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using service::NotifySocket;
using service::ServiceProcess;

std::string chartUrl(std::uint16_t port)
{
    return chartd::test::localUrl(port) + "/chart?cht=qr&chs=120x120&chl=activated";
}

TEST(ServiceManager, TellsReadyOnceListeningAndStoppingWhenItBeginsToStop)
{
    for (const bool abstract : {false, true}) {
        SCOPED_TRACE(abstract ? "abstract notify socket" : "notify socket at a path");
        NotifySocket manager(abstract);
        ServiceProcess chartd({CHARTD_PROGRAM, "--listen", "127.0.0.1:0"}, {"NOTIFY_SOCKET=" + manager.address()});
        const auto line = chartd.waitForOutputLine(" listening on ", 10s);
        ASSERT_TRUE(line) << chartd.errors();
        const std::uint16_t port = service::listeningPort(*line);
        ASSERT_NE(port, 0) << *line;

        EXPECT_EQ(manager.receive(10s), "READY=1");
        // Ready means serving.
        EXPECT_EQ(chartd::test::perform({"GET", chartd::test::localUrl(port) + "/healthz"}).status, 200);

        chartd.signal(SIGTERM);
        EXPECT_EQ(manager.receive(10s), "STOPPING=1");
        EXPECT_FALSE(service::connects(port)) << "new connections still taken after STOPPING=1";
        EXPECT_EQ(chartd.waitForExit(10s), 0);
        EXPECT_EQ(manager.receive(0ms), std::nullopt) << "a message beyond READY=1 and STOPPING=1";
    }
}

// systemd-socket-activate listening on a free loopback port and starting `command` at the first
// connection. The port is free when chosen; should another program take it first, another is
// chosen.
struct Activator {
    std::uint16_t port = 0;
    std::unique_ptr<ServiceProcess> process;
};

Activator startActivator(const std::vector<std::string>& options, const std::vector<std::string>& command)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        Activator activator;
        activator.port = service::freeLoopbackPort();
        std::vector<std::string> arguments{SYSTEMD_SOCKET_ACTIVATE, "--listen",
                                           "127.0.0.1:" + std::to_string(activator.port)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), command.begin(), command.end());
        activator.process = std::make_unique<ServiceProcess>(arguments);
        if (activator.process->waitForErrorLine("Listening on", 10s))
            return activator;
    }
    throw std::runtime_error("systemd-socket-activate did not listen on any port tried");
}

TEST(ServiceManager, ServesOnTheSocketItIsHandedAndSaysSo)
{
    NotifySocket manager;
    // A port chartd could bind as well: it must not, the handed-over socket is where it serves.
    const std::uint16_t ownPort = service::freeLoopbackPort();
    Activator activated = startActivator(
        {"--setenv=NOTIFY_SOCKET=" + manager.address()},
        {CHARTD_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(ownPort)});
    ServiceProcess& chartd = *activated.process;

    // The first connection starts chartd, which finds it waiting on the socket.
    const auto first = chartd::test::perform({"GET", chartUrl(activated.port)});
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.header("Content-Type"), "image/png");
    const auto line = chartd.waitForOutputLine(" listening on ", 10s);
    ASSERT_TRUE(line) << chartd.errors();
    EXPECT_EQ(*line, "chartd (socket-activated) listening on http://127.0.0.1:" + std::to_string(activated.port));
    EXPECT_EQ(manager.receive(10s), "READY=1");
    EXPECT_FALSE(service::connects(ownPort)) << "chartd bound --listen besides the socket it was handed";

    chartd.signal(SIGTERM);
    EXPECT_EQ(manager.receive(10s), "STOPPING=1");
    EXPECT_EQ(chartd.waitForExit(10s), 0);
    EXPECT_FALSE(service::connects(activated.port));
}

TEST(ServiceManager, RefusesToStartOnASocketItCannotServe)
{
    // A datagram socket: nothing chartd can serve HTTP on.
    Activator activated = startActivator({"--datagram"}, {CHARTD_PROGRAM});
    ServiceProcess& chartd = *activated.process;
    // A datagram to the socket starts chartd.
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(activated.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(udp);

    EXPECT_EQ(chartd.waitForExit(10s), 4);
    EXPECT_NE(chartd.errors().find("chartd: socket 1 of 1 handed over by the service manager is not a listening TCP socket"),
              std::string::npos)
        << chartd.errors();
    EXPECT_EQ(chartd.output(), "");
}

}  // namespace
