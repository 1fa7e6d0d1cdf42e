#include "CommandLine.h"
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
        std::cerr << "chartd: " << error.what() << "\nTry 'chartd --help'.\n";
        return chartd::kExitUsage;
    }
    if (commandLine.help) {
        std::cout << chartd::usageText();
        return 0;
    }

    // Block the stop signals before any server thread exists, so that every thread inherits the
    // mask and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    chartd::Server server(commandLine.server);
    try {
        server.start();
    } catch (const chartd::StartError& error) {
        std::cerr << "chartd: " << error.what() << '\n';
        return error.addressInUse() ? chartd::kExitAddressInUse : chartd::kExitStartFailed;
    }
    std::cout << "chartd listening on http://" << chartd::authority(commandLine.server.host, server.port())
              << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
