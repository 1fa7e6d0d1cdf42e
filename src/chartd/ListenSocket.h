#pragma once

#include <cstdint>
#include <string>

namespace chartd {

// A TCP socket bound to host:port and listening, non-blocking and close-on-exec.
// host: an IPv4 or IPv6 address or a name that resolves to one (the first that binds wins);
// IPv6 literals without brackets. port 0 lets the system pick a free port.
class ListenSocket {
public:
    // Throws StartError (see Server.h) when the host does not resolve or nothing can be bound,
    // with addressInUse() set when the port is taken.
    ListenSocket(const std::string& host, std::uint16_t port);
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    int fd() const { return m_fd; }
    std::uint16_t port() const { return m_port; }  // the bound port
    // Gives up ownership: the caller closes the descriptor from now on.
    int release();

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

}  // namespace chartd
