#include "ServerProgram.h"

#include "CommandLine.h"
#include "StartError.h"

#include <csignal>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

namespace chartd {

int runServerProgram(std::string_view name, std::string_view usage, int argc, char* argv[], ChartSource source)
{
    CommandLine commandLine;
    try {
        commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << name << ": " << error.what() << "\nTry '" << name << " --help'.\n";
        return kExitUsage;
    }
    if (commandLine.help) {
        std::cout << usage;
        return 0;
    }

    // Block the stop signals before any server thread exists, so that every thread inherits the
    // mask and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto server = source ? std::make_unique<Server>(commandLine.server, std::move(source))
                         : std::make_unique<Server>(commandLine.server);
    try {
        server->start();
    } catch (const StartError& error) {
        std::cerr << name << ": " << error.what() << '\n';
        return error.addressInUse() ? kExitAddressInUse : kExitStartFailed;
    }
    std::cout << name << " listening on http://" << authority(commandLine.server.host, server->port())
              << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server->stop();
    return 0;
}

}  // namespace chartd
