#pragma once

#include "Server.h"

#include <string_view>

namespace chartd {

// The life of a chart server program: reads the command line (chartd's options), prints usage
// for --help, starts a Server on the chosen address (with source answering chart requests, or
// chartd's own renderer when source is empty), prints "<name> listening on http://HOST:PORT"
// once ready, and serves until SIGINT or SIGTERM.
// Returns the exit status: 0 after a clean stop, kExitUsage for a bad option,
// kExitAddressInUse or kExitStartFailed when the server cannot start.
int runServerProgram(std::string_view name, std::string_view usage, int argc, char* argv[],
                     ChartSource source = {});

}  // namespace chartd
