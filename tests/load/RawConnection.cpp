#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace load {
namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Content-Length of a head, or 0 when it has none.
std::size_t contentLength(std::string_view head)
{
    constexpr std::string_view kName = "\r\ncontent-length:";
    std::string lower(head);
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    const std::size_t at = lower.find(kName);
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + kName.size(), nullptr, 10);
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port, const std::string& from)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(m_fd);
        throw std::runtime_error("cannot connect from " + from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(m_fd);
        throw std::runtime_error("connect to 127.0.0.1 failed");
    }
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        close(m_fd);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_pending(std::move(other.m_pending))
{
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

std::optional<RawResponse> RawConnection::readResponse(std::chrono::milliseconds limit, bool headOnly)
{
    const auto deadline = Clock::now() + limit;
    std::size_t headEnd = std::string::npos;
    while (true) {
        if (headEnd == std::string::npos)
            headEnd = m_pending.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::size_t bodyStart = headEnd + 4;
            const std::size_t length = headOnly ? 0 : contentLength(std::string_view(m_pending).substr(0, headEnd + 2));
            if (m_pending.size() >= bodyStart + length) {
                RawResponse response;
                response.head = m_pending.substr(0, headEnd);
                response.body = m_pending.substr(bodyStart, length);
                m_pending.erase(0, bodyStart + length);
                if (response.head.compare(0, 9, "HTTP/1.1 ") == 0 || response.head.compare(0, 9, "HTTP/1.0 ") == 0)
                    response.status = std::atoi(response.head.c_str() + 9);
                return response;
            }
        }
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, millisecondsLeft(deadline)) <= 0)
            return std::nullopt;
        char buffer[16384];
        const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return std::nullopt;
        m_pending.append(buffer, std::size_t(got));
    }
}

bool RawConnection::closedByPeerWithin(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (true) {
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, millisecondsLeft(deadline)) <= 0)
            return false;
        char buffer[4096];
        if (recv(m_fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

}  // namespace load
