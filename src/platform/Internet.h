#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

// A small HTTP(S) client with the shape of the system's internet API: a session, a response
// opened within it by URL, and reads of its body as it streams in. Built on libcurl.

// Time limits for every request opened from now on (process-wide).
struct InternetTimeouts {
    std::chrono::milliseconds connect{60'000};  // to establish the connection
    std::chrono::milliseconds idle{60'000};     // without receiving any data
};
void SetInternetTimeouts(const InternetTimeouts& timeouts);
InternetTimeouts GetInternetTimeouts();

class InternetResponse;

// Why a request brought no response, or why its body ended early.
enum class InternetFailure {
    None,           // no failure (yet)
    Refused,        // the server's host refused the connection (nothing listens at that port)
    Unreachable,    // the server's host could not be reached (no route, network down)
    HostNotFound,   // the host name does not resolve
    ConnectTimedOut,  // no connection within the connect time limit
    TimedOut,       // connected, but no data within the idle time limit
    Proxy,          // the proxy could not be resolved, reached or used
    NoAnswer,       // the server closed the connection without answering
    Cancelled,      // the stop token given to the request was triggered
    Other,          // anything else: a malformed address, too many redirections, a TLS failure...
};

// Sets up the HTTP library for the process (with it the TLS library it loads its settings into),
// as the first InternetSession::Open otherwise does. Call it from any thread, as early as suits:
// a start-up that has other work to do meanwhile then finds it done. Returns whether the set-up
// succeeded; when it did not, sessions cannot be opened. Calls after the first only return its
// result, waiting for the first to end if it is still running.
bool PrepareInternet();

// Whether the HTTP library says its process-wide set-up (PrepareInternet) may run on any thread
// while other threads use it; where it does not, call PrepareInternet from the main thread
// before any other thread could open a session.
bool InternetSetUpIsThreadSafe() noexcept;

// An open session. Uses the system's proxy configuration (on Linux the http_proxy, https_proxy,
// all_proxy and no_proxy environment variables), except that loopback hosts (localhost and the
// names under it, 127.0.0.0/8, ::1) are always reached directly, as the hosts no_proxy lists are.
class InternetSession {
public:
    // Returns nullptr when no session can be opened.
    static std::unique_ptr<InternetSession> Open(const std::string& agent);
    ~InternetSession();
    InternetSession(const InternetSession&) = delete;
    InternetSession& operator=(const InternetSession&) = delete;

    // Sends a GET for url, fetched fresh from the server (the no-cache request headers of a
    // reload are sent), follows redirections, and waits until the response has begun.
    // Returns nullptr when the URL cannot be opened: a malformed address, a host name that
    // does not resolve, a refused or timed-out connection, too many redirections.
    // The status code is not examined: an error page opens like any body. Time limits are
    // those set by SetInternetTimeouts when this is called. When stop is triggered (from any
    // thread) the request and its response are abandoned within a few milliseconds: OpenUrl
    // returns nullptr, a Read returns false, and nothing more is delivered. When failure is not
    // null it is set to why nullptr was returned (None when a response opened). Throws
    // EOutOfMemory only when memory runs out.
    std::unique_ptr<InternetResponse> OpenUrl(const std::string& url, std::stop_token stop = {},
                                              InternetFailure* failure = nullptr);

private:
    InternetSession() = default;
    friend class InternetResponse;

    std::string m_agent;
};

// One response being received.
class InternetResponse {
public:
    ~InternetResponse();
    InternetResponse(const InternetResponse&) = delete;
    InternetResponse& operator=(const InternetResponse&) = delete;

    // Waits until at least one byte of the body has arrived, the body has ended, or the
    // transfer failed, then copies up to capacity bytes into buffer. Returns false when the
    // transfer failed (time-out, connection lost); otherwise true with *received set,
    // 0 meaning the body has ended. Bytes are delivered as they arrive, not after the whole
    // body; bytes received before a failure are all delivered before it is reported.
    // Throws EOutOfMemory only when memory for arriving bytes runs out.
    bool Read(void* buffer, std::size_t capacity, std::size_t* received);

    // Why the last Read returned false; None while none has.
    InternetFailure Failure() const noexcept;

    // The status code of the response whose body this is (the last one, after redirections
    // followed); 0 when the server sent no status line.
    unsigned long StatusCode() const noexcept;

    // Its Content-Type header value without surrounding spaces, as sent ("text/plain;
    // charset=utf-8"); empty when it sent none.
    const std::string& ContentType() const noexcept;

private:
    struct Transfer;
    explicit InternetResponse(std::unique_ptr<Transfer> transfer);
    friend class InternetSession;
    std::unique_ptr<Transfer> m_transfer;
};
