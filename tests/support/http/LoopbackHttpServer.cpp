#include "LoopbackHttpServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// A request whose head has not ended within this many bytes is dropped with no reply.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// How long a closed-for-writing connection waits for the client to hang up, so that the
// client reads every byte before the socket goes (closing with unread input would reset it).
constexpr std::chrono::milliseconds kLingerForClient{2000};

// A status not listed still gets a well-formed status line, with the generic phrase "Status".
std::string reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips only spaces and tabs; an all-blank value becomes empty.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Connection: close is always sent, and Content-Length only when asked for. Example: a 404 with
// one Content-Type header and a 9-byte body gives "HTTP/1.1 404 Not Found", that header,
// "Content-Length: 9", "Connection: close" and a blank line.
std::string head(const Reply& reply, bool withLength, std::size_t length)
{
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (withLength)
        out += "Content-Length: " + std::to_string(length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// Must run right after the failing call, before anything else can overwrite errno.
[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Reply Reply::ok(std::string body, std::string contentType)
{
    return withStatus(200, std::move(body), std::move(contentType));
}

Reply Reply::withStatus(int status, std::string body, std::string contentType)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(contentType));
    return r;
}

// A raw reply has no head of its own; its body goes out byte for byte as the whole response.
Reply Reply::raw(std::string bytes)
{
    Reply r;
    r.mode = Mode::Raw;
    r.body = std::move(bytes);
    return r;
}

// The head declares the full body length, but serve sends at most sendBytes of it, capped at the
// body size.
Reply Reply::truncated(std::string body, std::size_t sendBytes)
{
    Reply r = ok(std::move(body));
    r.mode = Mode::Truncated;
    r.sendBytes = sendBytes;
    return r;
}

// The pattern is repeated without end after a head with no Content-Length. An empty pattern sends
// only the head.
Reply Reply::endless(std::string pattern)
{
    Reply r = ok(std::move(pattern));
    r.mode = Mode::Endless;
    return r;
}

// Nothing is written; the connection stays open until the client closes it or the server is
// destroyed.
Reply Reply::hang()
{
    Reply r;
    r.mode = Mode::Hang;
    return r;
}

Reply Reply::redirect(std::string location, int status)
{
    Reply r = withStatus(status, {});
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Reply& Reply::header(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply& Reply::after(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

// Counts body bytes over the whole reply, including across endless repetitions. Writing stops
// there until release() or server destruction.
Reply& Reply::pausingAfter(std::size_t bodyBytes)
{
    pauseAfter = bodyBytes;
    return *this;
}

// done is set by the serving thread near its end and read by reapFinished outside the lock, hence
// atomic. The unique_ptr keeps the address that the thread captured fixed while the list changes.
struct LoopbackHttpServer::Connection {
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread thread;
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler))
{
    // A null handler is replaced by one that answers 200 with an empty body.
    if (!m_handler)
        m_handler = [](const Request&) { return Reply::ok({}); };

    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throwErrno("pipe2");
    // Non-blocking, so an accept after poll returns an error instead of blocking if the pending
    // connection has gone; the loop then just polls again.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0) {
        const int e = errno;
        ::close(m_wakePipe[0]);
        ::close(m_wakePipe[1]);
        throw std::system_error(e, std::generic_category(), "socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int e = errno;
        ::close(m_listenFd);
        ::close(m_wakePipe[0]);
        ::close(m_wakePipe[1]);
        throw std::system_error(e, std::generic_category(), "listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // The accept thread starts only after m_port is set and every descriptor exists.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// m_stopping is set and announced before the wake byte is written, so threads waiting on the
// condition variable and threads blocked in poll both leave. The byte is never read, so the pipe
// stays readable for every later poll.
LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(m_wakePipe[1], &wake, 1);
    // The accept thread is joined before the list is taken, so no connection can be added
    // afterwards. Joins happen outside the lock because finishing threads take it.
    m_acceptThread.join();

    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& c : connections)
        c->thread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

// A connection that has already copied the old handler keeps using it; only requests read later
// see the new one.
void LoopbackHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::string LoopbackHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return baseUrl() + path;
}

std::vector<Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Counts every request recorded since construction, not since the last call; false when the
// timeout passes first.
bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

std::size_t LoopbackHttpServer::openConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool LoopbackHttpServer::waitForNoOpenConnections(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_open == 0; });
}

// Includes connections that never sent a readable request.
std::size_t LoopbackHttpServer::acceptedConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

// Sets a flag rather than a count: one call lets every paused body continue, and later pauses pass
// without waiting while the flag stays set.
void LoopbackHttpServer::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

// Called by the accept thread on each new connection, so finished threads are joined lazily. The
// joins are brief, since done is set just before the thread returns.
void LoopbackHttpServer::reapFinished()
{
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished)
        c->thread.join();
}

// Readiness on the wake pipe, or a poll failure other than EINTR, ends the loop; a failed accept
// just goes back to polling.
void LoopbackHttpServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        reapFinished();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection& c = *connection;
        {
            std::lock_guard lock(m_mutex);
            ++m_open;
            ++m_accepted;
            m_connections.push_back(std::move(connection));
        }
        // The thread starts only after the connection is counted and listed, so its decrement of
        // m_open can never come first. The reference stays valid until reapFinished or the
        // destructor joins the thread.
        c.thread = std::thread([this, &c] { serve(c); });
    }
}

// True when the full wait passed; false as soon as the server begins stopping.
bool LoopbackHttpServer::waitUnlessStopping(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, wait, [&] { return m_stopping; });
}

// Waits with no time limit; true when released, and false when stopping, which wins if both flags
// are set.
bool LoopbackHttpServer::waitForRelease()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopping || m_released; });
    return !m_stopping;
}

// Reads until the head ends, then until Content-Length body bytes are present; bytes past that are
// ignored. Names are trimmed and lowercased, and a repeated name keeps its last value. Example:
// "GET /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcXYZ" gives method GET, target /a and body "abc".
// Returns false on a bad request line, an over-long head, early close, error or stop.
bool LoopbackHttpServer::readRequest(int fd, Request& request)
{
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = 0;
    char chunk[16384];
    for (;;) {
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                std::size_t lineEnd = data.find("\r\n");
                const std::string requestLine = data.substr(0, lineEnd);
                const auto s1 = requestLine.find(' ');
                // The second space is searched after the first, so a request line with only one
                // space is rejected.
                const auto s2 = requestLine.find(' ', s1 == std::string::npos ? 0 : s1 + 1);
                if (s1 == std::string::npos || s2 == std::string::npos)
                    return false;
                request.method = requestLine.substr(0, s1);
                request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
                std::size_t pos = lineEnd + 2;
                while (pos < headerEnd) {
                    const std::size_t end = data.find("\r\n", pos);
                    const std::string line = data.substr(pos, end - pos);
                    pos = end + 2;
                    const auto colon = line.find(':');
                    if (colon == std::string::npos)
                        continue;
                    request.headers[lower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
                }
                if (auto it = request.headers.find("content-length"); it != request.headers.end())
                    wanted = std::stoul(it->second);
            } else if (data.size() > kMaxHeaderBytes) {
                return false;
            }
        }
        // The +4 skips the blank line. Enough body already buffered ends the read without another
        // recv.
        if (headerEnd != std::string::npos && data.size() - (headerEnd + 4) >= wanted) {
            request.body = data.substr(headerEnd + 4, wanted);
            return true;
        }

        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            data.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The socket is non-blocking, so an empty read waits here on both the socket and the wake
        // pipe; wake-pipe readiness means the server is stopping.
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
    }
}

// MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE, which would end the
// test program. Partial sends advance the pointer, and a full buffer waits for POLLOUT; a stop,
// POLLERR or POLLHUP gives up.
bool LoopbackHttpServer::writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0)
            return false;
    }
    return true;
}

void LoopbackHttpServer::serve(Connection& connection)
{
    const int fd = connection.fd;
    bool lingerForClient = false;
    bool hold = false;

    // Writes body bytes [from, to), stopping at the pause point until released.
    auto writeBody = [&](const std::string& body, std::size_t from, std::size_t to,
                         std::size_t& written, std::size_t pauseAfter) {
        // A pause before the first body byte: only the head has gone out.
        if (from < to && written == pauseAfter && !waitForRelease())
            return false;
        while (from < to) {
            std::size_t end = to;
            // Cuts a chunk that would cross the pause point so it ends exactly there. Example:
            // pauseAfter 100, written 60, bytes 0 to 80: end becomes 40, written reaches 100, the
            // wait runs, and then the remaining 40 go out.
            if (written < pauseAfter && written + (end - from) > pauseAfter)
                end = from + (pauseAfter - written);
            if (!writeAll(fd, body.data() + from, end - from))
                return false;
            written += end - from;
            from = end;
            if (written == pauseAfter && !waitForRelease())
                return false;
        }
        return true;
    };

    Request request;
    // A request that cannot be read gets no reply; the connection is simply closed below.
    if (readRequest(fd, request)) {
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            // The handler is copied under the lock and called outside it, so it can call the
            // server's own accessors without deadlock while setHandler runs meanwhile.
            handler = m_handler;
        }
        // Wakes waitForRequests.
        m_changed.notify_all();

        Reply reply;
        // A handler that throws a std::exception becomes a 500 with its message as a plain-text
        // body.
        try {
            reply = handler(request);
        } catch (const std::exception& e) {
            reply = Reply::withStatus(500, e.what(), "text/plain");
        }

        // A delay cut short by stopping sends nothing at all.
        if (reply.delay.count() <= 0 || waitUnlessStopping(reply.delay)) {
            std::size_t written = 0;
            switch (reply.mode) {
            case Reply::Mode::Normal: {
                const std::string h = head(reply, true, reply.body.size());
                lingerForClient = writeAll(fd, h.data(), h.size())
                    && writeBody(reply.body, 0, reply.body.size(), written, reply.pauseAfter);
                break;
            }
            case Reply::Mode::Raw:
                lingerForClient = writeBody(reply.body, 0, reply.body.size(), written, reply.pauseAfter);
                break;
            case Reply::Mode::Truncated: {
                const std::string h = head(reply, true, reply.body.size());
                lingerForClient = writeAll(fd, h.data(), h.size())
                    && writeBody(reply.body, 0, std::min(reply.sendBytes, reply.body.size()), written,
                                 reply.pauseAfter);
                break;
            }
            case Reply::Mode::Endless: {
                const std::string h = head(reply, false, 0);
                // Repeats until a write fails or a pause ends because the server is stopping.
                if (writeAll(fd, h.data(), h.size()) && !reply.body.empty()) {
                    while (writeBody(reply.body, 0, reply.body.size(), written, reply.pauseAfter)) {
                    }
                }
                break;
            }
            case Reply::Mode::Hang:
                hold = true;
                break;
            }
        }
    }

    // lingerForClient is true only when everything meant to go out was sent. After a failed write
    // or an unread request, the socket is closed at once.
    if (lingerForClient || hold) {
        // A held connection keeps its side open and waits for the client or the server's end;
        // the others have said all and wait (a while) for the client to hang up.
        if (!hold)
            ::shutdown(fd, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + kLingerForClient;
        char sink[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
            if (got > 0)
                continue;
            // A held connection polls with no time limit; the others wait only for what remains of
            // the linger period.
            int wait = -1;
            if (!hold) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                wait = static_cast<int>(left.count());
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
            if (::poll(fds, 2, wait) < 0 && errno != EINTR)
                break;
            if (fds[1].revents != 0)
                break;
        }
    }

    ::close(fd);
    {
        // m_open drops after the descriptor is closed, and the notify comes last, so
        // waitForNoOpenConnections wakes to a count that is already current.
        std::lock_guard lock(m_mutex);
        --m_open;
    }
    connection.done = true;
    m_changed.notify_all();
}

// Bound to a kernel-chosen loopback port but never listening, so connects to it are refused, while
// no other program can take that port for the object's lifetime.
RefusingPort::RefusingPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throwErrno("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int e = errno;
        ::close(m_fd);
        throw std::system_error(e, std::generic_category(), "bind on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    ::close(m_fd);
}

std::string RefusingPort::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// Both spellings are removed, since HTTP clients differ in which they read; no_proxy is left as it
// is.
void clearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        ::unsetenv(name);
}

}  // namespace testsupport
