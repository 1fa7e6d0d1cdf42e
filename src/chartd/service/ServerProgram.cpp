#include "chartd/service/ServerProgram.h"

#include "GlyphonVersion.h"

#include "chartd/http/StartError.h"
#include "chartd/service/CommandLine.h"
#include "chartd/service/ServiceManager.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

namespace chartd {
namespace {

using Clock = std::chrono::steady_clock;

// How often a stopping server looks again for connections it can close.
constexpr std::chrono::milliseconds kDrainStep{20};

// Writes one line to standard error in one piece where the system allows, so that lines from
// several threads do not interleave.
void writeErrorLine(std::string_view line)
{
    std::string text(line);
    text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        rest.remove_prefix(std::size_t(written));
    }
}

// Waits up to `limit` for one of `signals`; true when one came.
bool signalledWithin(const sigset_t& signals, Clock::duration limit)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(limit, Clock::duration::zero()));
    timespec wait{};
    wait.tv_sec = std::time_t(ns.count() / 1'000'000'000);
    wait.tv_nsec = long(ns.count() % 1'000'000'000);
    return sigtimedwait(&signals, nullptr, &wait) > 0;
}

}  // namespace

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
    if (commandLine.version) {
        std::cout << name << ' ' << kProductVersion << '\n';
        return 0;
    }

    // Block the stop signals before any server thread exists, so that every thread inherits the
    // mask and only the waits below receive them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ServerOptions options = commandLine.server;
    try {
        options.listenSockets = takeHandedOverSockets();
    } catch (const StartError& error) {
        std::cerr << name << ": " << error.what() << '\n';
        return kExitStartFailed;
    }
    const bool handedOver = !options.listenSockets.empty();
    if (commandLine.accessLog)
        options.accessLog = &writeErrorLine;

    auto server = source ? std::make_unique<Server>(options, std::move(source)) : std::make_unique<Server>(options);
    try {
        server->start();
    } catch (const StartError& error) {
        std::cerr << name << ": " << error.what() << '\n';
        return error.addressInUse() ? kExitAddressInUse : kExitStartFailed;
    }
    // Scripts read the address from the end of this line: whatever else it says comes before
    // "listening on".
    for (const std::string& address : server->addresses())
        std::cout << name << (handedOver ? " (socket-activated)" : "") << " listening on http://" << address << '\n';
    std::cout.flush();
    notifyServiceManager("READY=1");

    int received = 0;
    sigwait(&stopSignals, &received);

    // Stop gracefully: refuse new connections, let the requests in flight end (each answer now
    // closes its connection), close the connections that wait for nothing, and give up after
    // --drain-seconds or at a second stop signal.
    server->stopAccepting();
    notifyServiceManager("STOPPING=1");
    const auto deadline = Clock::now() + std::chrono::seconds(commandLine.drainSeconds);
    while (server->openConnections() > 0) {
        server->closeIdleConnections();
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero() || signalledWithin(stopSignals, std::min<Clock::duration>(left, kDrainStep)))
            break;
    }
    const std::int64_t cut = server->openConnections();
    server->stop();
    if (cut > 0) {
        std::cerr << name << ": closed " << cut << (cut == 1 ? " connection" : " connections")
                  << " still busy after --drain-seconds " << commandLine.drainSeconds << "\n";
    }
    return 0;
}

}  // namespace chartd
