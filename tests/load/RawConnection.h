#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace load {

// One HTTP answer as read off the wire.
struct RawResponse {
    int status = 0;
    std::string head;  // status line and header fields
    std::string body;
};

// A plain TCP connection to 127.0.0.1 that speaks HTTP/1.1 by hand, so that a test can send
// partial, slow or malformed requests. Every read waits at most the time it is given.
class RawConnection {
public:
    // Connects to 127.0.0.1:port from the loopback address `from` (any of 127.0.0.0/8, so that a
    // test can be several clients); throws std::runtime_error when the connection is refused.
    explicit RawConnection(std::uint16_t port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&&) = delete;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the peer has closed or reset the connection (seen by a write or a read).
    bool send(std::string_view bytes);
    // Reads one answer (head, then a body of Content-Length bytes; the head alone when
    // `headOnly`, as for HEAD); nullopt when the connection ends or `limit` passes first.
    std::optional<RawResponse> readResponse(std::chrono::milliseconds limit, bool headOnly = false);
    // True when the server closes the connection within `limit`; bytes it sends meanwhile are
    // discarded.
    bool closedByPeerWithin(std::chrono::milliseconds limit);

private:
    int m_fd = -1;
    std::string m_pending;
};

}  // namespace load
