#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A programmable HTTP/1.1 server on 127.0.0.1 for tests: it listens on a port the system picks,
// records every request and answers each with whatever Reply the test's handler returns,
// including the faulty answers a client must survive (a body cut short, an endless body, no
// answer at all). Every connection gets one reply and is then closed. Plain POSIX sockets and
// one thread per connection; the destructor ends everything promptly, hung connections too.
namespace testsupport {

struct Request {
    std::string method;
    std::string target;  // as sent: origin form "/path?query", or absolute form through a proxy
    std::map<std::string, std::string> headers;  // names in lower case, values trimmed
    std::string body;
};

struct Reply {
    enum class Mode {
        Normal,     // status line, headers, Content-Length, body
        Raw,        // body written verbatim, nothing added
        Truncated,  // like Normal, but the connection closes after sendBytes bytes of body
        Endless,    // no Content-Length; body repeated until the client leaves or the server stops
        Hang,       // nothing is ever written; the connection is held until the client or server ends it
    };

    Mode mode = Mode::Normal;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers, in order
    std::string body;
    std::size_t sendBytes = 0;  // Truncated: body bytes sent before closing
    // Waited before anything is written.
    std::chrono::milliseconds delay{0};
    // Body bytes written before the connection waits for LoopbackHttpServer::release()
    // (or the server's end). The default never pauses.
    std::size_t pauseAfter = std::numeric_limits<std::size_t>::max();

    static Reply ok(std::string body, std::string contentType = "application/octet-stream");
    static Reply withStatus(int status, std::string body, std::string contentType = "text/html");
    static Reply raw(std::string bytes);
    static Reply truncated(std::string body, std::size_t sendBytes);
    // pattern must not be empty.
    static Reply endless(std::string pattern = std::string(65536, 'q'));
    static Reply hang();
    static Reply redirect(std::string location, int status = 302);

    Reply& header(std::string name, std::string value);
    Reply& after(std::chrono::milliseconds wait);
    Reply& pausingAfter(std::size_t bodyBytes);
};

class LoopbackHttpServer {
public:
    using Handler = std::function<Reply(const Request&)>;

    // Starts listening at once; the handler answers every request (default: 200 with an
    // empty body). Throws std::system_error when no socket can be had.
    explicit LoopbackHttpServer(Handler handler = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Replaces the handler for requests parsed from now on. Thread-safe.
    void setHandler(Handler handler);

    std::uint16_t port() const noexcept { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    // baseUrl() followed by path (which starts with "/").
    std::string url(const std::string& path) const;

    // Every request received so far, in order of arrival.
    std::vector<Request> requests() const;
    // Waits until at least count requests have arrived; false when timeout passed first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Connections accepted and not yet closed (by either side).
    std::size_t openConnections() const;
    // Waits until no connection is open; false when timeout passed first.
    bool waitForNoOpenConnections(std::chrono::milliseconds timeout) const;
    // Connections accepted since the start.
    std::size_t acceptedConnections() const;

    // Lets every reply paused by pauseAfter go on (also later ones: it stays released).
    void release();

private:
    struct Connection;

    void acceptLoop();
    void serve(Connection& connection);
    bool readRequest(int fd, Request& request);
    bool writeAll(int fd, const char* data, std::size_t size);
    bool waitUnlessStopping(std::chrono::milliseconds wait);
    bool waitForRelease();
    void reapFinished();

    Handler m_handler;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_port = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_released = false;
    std::vector<Request> m_requests;
    std::size_t m_open = 0;
    std::size_t m_accepted = 0;
    std::list<std::unique_ptr<Connection>> m_connections;

    std::thread m_acceptThread;
};

// A port on 127.0.0.1 that refuses every connection: bound (so no one else takes it while
// this lives) but not listening.
class RefusingPort {
public:
    RefusingPort();  // throws std::system_error when no socket can be had
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port() const noexcept { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Removes the proxy settings (http_proxy, https_proxy, all_proxy and their upper-case forms)
// from this process's environment, so that requests reach the loopback servers directly
// whatever the developer's shell names. Call it before any thread starts, e.g. from a test
// environment's SetUp.
void clearProxyEnvironment();

}  // namespace testsupport
