/*
 * Resolves a host and port to candidate addresses, then tries each in order, opening a
 * non-blocking, close-on-exec stream socket and keeping the first that both binds and listens. It
 * records the port actually bound. When resolution fails, or when every candidate fails, the
 * constructor throws StartError, and the errno of the last failure chooses the message. The
 * destructor closes the descriptor unless release() has handed it to the caller.
 */
#include "ListenSocket.h"

#include "StartError.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace chartd {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

constexpr int kBacklog = 511;

}  // namespace

ListenSocket::ListenSocket(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV matches the decimal service string built from the port, so no service lookup
    // happens.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0)
        throw StartError("cannot resolve host '" + host + "': " + gai_strerror(resolved));
    // The list is freed on every exit from here on, including the throws after the loop.
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    int lastError = 0;
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        const int fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              candidate->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (candidate->ai_family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
            lastError = errno;
            close(fd);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        // Reading back the bound address makes port 0 report the port the system chose instead of
        // 0.
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        m_fd = fd;
        return;
    }
    const std::string where = host + ":" + service;
    // The second argument sets addressInUse() so callers can tell a taken port apart from other
    // failures.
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
    // With -1 stored, the destructor no longer closes the descriptor the caller now owns.
    m_fd = -1;
    return fd;
}

}  // namespace chartd
