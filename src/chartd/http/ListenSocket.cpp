#include "chartd/http/ListenSocket.h"

#include "chartd/http/StartError.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace chartd {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

constexpr int kBacklog = 511;

// The address and port a socket is bound to; false when they cannot be read.
bool localAddress(int fd, std::string& host, std::uint16_t& port)
{
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (bound.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (bound.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    host = text;
    return true;
}

}  // namespace

ListenSocket::ListenSocket(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // No host: the wildcard addresses, IPv6 first (which then takes IPv4 too), IPv4 alone where
    // the host has no IPv6.
    const bool everyAddress = host.empty();
    const int resolved = getaddrinfo(everyAddress ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0)
        throw StartError("cannot resolve host '" + host + "': " + gai_strerror(resolved));
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    std::vector<const addrinfo*> candidates;
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next)
        candidates.push_back(candidate);
    if (everyAddress) {
        std::stable_partition(candidates.begin(), candidates.end(),
                              [](const addrinfo* a) { return a->ai_family == AF_INET6; });
    }

    int lastError = 0;
    for (const addrinfo* candidate : candidates) {
        const int fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              candidate->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const int v6Only = everyAddress ? 0 : 1;
        if (candidate->ai_family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
        if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
            lastError = errno;
            close(fd);
            continue;
        }
        m_port = socketPort(fd);
        m_fd = fd;
        return;
    }
    const std::string where = host + ":" + service;
    if (lastError == EADDRINUSE)
        throw StartError("cannot listen on " + where + ": the address is already in use", true);
    throw StartError("cannot listen on " + where + ": " + std::strerror(lastError));
}

ListenSocket::~ListenSocket()
{
    if (m_fd >= 0)
        close(m_fd);
}

int ListenSocket::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::string authority(const std::string& host, std::uint16_t port)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string socketAuthority(int fd)
{
    std::string host;
    std::uint16_t port = 0;
    return localAddress(fd, host, port) ? authority(host, port) : "?";
}

std::uint16_t socketPort(int fd)
{
    std::string host;
    std::uint16_t port = 0;
    return localAddress(fd, host, port) ? port : 0;
}

std::optional<ListenQueue> listenQueueOf(int fd)
{
    // For a listening socket the kernel reports its accept queue's length as "unacked", and
    // counts each connection it dropped for a full queue among the socket's drops.
    tcp_info info{};
    socklen_t infoLength = sizeof info;
    std::uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t memoryLength = sizeof memory;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0 || info.tcpi_state != TCP_LISTEN ||
        getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &memoryLength) != 0)
        return std::nullopt;
    return ListenQueue{info.tcpi_unacked, memory[SK_MEMINFO_DROPS]};
}

}  // namespace chartd
