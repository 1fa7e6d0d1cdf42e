#pragma once

#include "chartd/http/Server.h"

#include <string_view>

namespace chartd {

// The life of a chart server program: reads the command line (chartd's options), prints usage
// for --help, starts a Server on the chosen address or on the sockets the service manager handed
// over (LISTEN_FDS), with source answering chart requests (or chartd's own renderer when source
// is empty), prints "<name> listening on http://HOST:PORT" for each socket once ready (with
// " (socket-activated)" after the name for handed-over ones) and tells the service manager
// READY=1, and serves until SIGINT or SIGTERM. It then stops gracefully: STOPPING=1, no new
// connections, the requests in flight finished within --drain-seconds.
// Returns the exit status: 0 after a stop, kExitUsage for a bad option, kExitAddressInUse or
// kExitStartFailed when the server cannot start.
int runServerProgram(std::string_view name, std::string_view usage, int argc, char* argv[],
                     ChartSource source = {});

}  // namespace chartd
