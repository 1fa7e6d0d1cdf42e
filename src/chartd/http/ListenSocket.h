#pragma once

#include <cstdint>
#include <optional>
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

// host:port as a URL authority, IPv6 hosts in brackets.
std::string authority(const std::string& host, std::uint16_t port);

// The local address of a bound socket as a URL authority, HOST:PORT with an IPv6 host in
// brackets; "?" when it cannot be read.
std::string socketAuthority(int fd);
// The local port of a bound socket; 0 when it cannot be read.
std::uint16_t socketPort(int fd);

// What a listening TCP socket's queue holds, as the kernel counts it.
struct ListenQueue {
    std::uint32_t waiting = 0;  // connections established and not yet accepted
    std::uint32_t refused = 0;  // connection attempts dropped because the queue was full
};
// The queue of a listening TCP socket; nullopt when the kernel does not tell.
std::optional<ListenQueue> listenQueueOf(int fd);

}  // namespace chartd
