// The chart server's HTTP set-up answering every chart request with one chart drawn at start-up:
// what the HTTP layer alone can reach, to compare chartd's requests per second against.
// Same command line as chartd.
#include "CommandLine.h"
#include "Renderer.h"
#include "Server.h"

#include <csignal>
#include <iostream>
#include <pthread.h>

int main(int argc, char* argv[])
{
    chartd::CommandLine commandLine;
    try {
        commandLine = chartd::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const chartd::UsageError& error) {
        std::cerr << "chartd_fixed_server: " << error.what() << '\n';
        return chartd::kExitUsage;
    }
    if (commandLine.help) {
        std::cout << "Usage: chartd_fixed_server [--listen HOST:PORT] [--threads N]\n"
                     "Answers every /chart request with the same pre-rendered PNG.\n";
        return 0;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const chartd::RenderedChart fixed = chartd::renderChartRequest(
        "chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=https%3A%2F%2Fwww.example.org%2Fproducts%2Fqr-codes%2Fitem%3Fid%3D0123456789");
    chartd::Server server(commandLine.server, [fixed](std::string_view) { return fixed; });
    try {
        server.start();
    } catch (const chartd::StartError& error) {
        std::cerr << "chartd_fixed_server: " << error.what() << '\n';
        return error.addressInUse() ? chartd::kExitAddressInUse : chartd::kExitStartFailed;
    }
    std::cout << "chartd_fixed_server listening on http://" << chartd::authority(commandLine.server.host, server.port())
              << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
