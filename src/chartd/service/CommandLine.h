#pragma once

#include "chartd/http/Server.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace chartd {

// The command line is not one chartd understands; what() says what is wrong in one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    ServerOptions server;
    unsigned drainSeconds = 10;  // how long a stop waits for the requests in flight
    bool accessLog = false;      // a line per request on standard error
    bool help = false;
    bool version = false;
};

// Exit codes of the chartd program.
inline constexpr int kExitUsage = 2;        // a bad option
inline constexpr int kExitAddressInUse = 3; // the port is taken
inline constexpr int kExitStartFailed = 4;  // any other reason the server could not start

// Reads `chartd [--listen HOST:PORT] [--threads N] [--drain-seconds S] [--cache-bytes B]
// [--read-max-bytes R] [--read-workers W] [--read-seconds T] [--read-memory M]
// [--read-uploads-per-client U] [--access-log] [--help] [--version]` (each option with a value
// also as --name=value). HOST may be an IPv6 address in brackets, or left out (":PORT") for every
// address; PORT 0 to 65535, 0 picking a free port; N 1 to 256; S 0 to 3600; B 0 to 2^40 bytes, 0
// turning the chart cache off; R 1024 to 64 MiB; W 0 to 64, 0 turning reading off; T 1 to 25
// seconds; M 16 MiB to 4 GiB; U 1 to 1024. Arguments exclude the program name. Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string usageText();

}  // namespace chartd
