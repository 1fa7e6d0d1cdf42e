#pragma once

#include <string_view>
#include <vector>

namespace chartd {

// chartd's side of systemd's protocols, which other service managers speak too: sockets handed
// over at start (socket activation) and state changes sent to the manager (readiness).

// The listening sockets handed to this process (LISTEN_FDS and LISTEN_PID naming it), in the
// order given; empty when there are none or they were meant for another process. The LISTEN_*
// variables are removed from the environment either way. Each descriptor is marked
// close-on-exec and belongs to the caller.
// Throws StartError (see StartError.h) when a handed-over descriptor is not a listening TCP
// socket (IPv4 or IPv6), the only kind chartd serves on.
std::vector<int> takeHandedOverSockets();

// Sends `state` (such as "READY=1" or "STOPPING=1") to the service manager when NOTIFY_SOCKET
// names one; does nothing otherwise, or when the message cannot be sent.
void notifyServiceManager(std::string_view state) noexcept;

}  // namespace chartd
