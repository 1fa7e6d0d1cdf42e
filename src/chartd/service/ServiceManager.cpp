#include "chartd/service/ServiceManager.h"

#include "chartd/http/StartError.h"

#include <systemd/sd-daemon.h>

#include <sys/socket.h>

#include <string>

namespace chartd {

std::vector<int> takeHandedOverSockets()
{
    // 1: unset LISTEN_FDS, LISTEN_PID and LISTEN_FDNAMES, so that nothing this process starts
    // mistakes them for its own.
    const int count = sd_listen_fds(1);
    if (count < 0)
        throw StartError("cannot read the sockets handed over by the service manager (LISTEN_FDS)");
    std::vector<int> sockets;
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
        if (sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) <= 0) {
            throw StartError("socket " + std::to_string(fd - SD_LISTEN_FDS_START + 1) + " of " +
                             std::to_string(count) +
                             " handed over by the service manager is not a listening TCP socket");
        }
        sockets.push_back(fd);
    }
    return sockets;
}

void notifyServiceManager(std::string_view state) noexcept
{
    try {
        sd_notify(0, std::string(state).c_str());
    } catch (...) {
        // Nothing to tell the manager without memory for the message.
    }
}

}  // namespace chartd
