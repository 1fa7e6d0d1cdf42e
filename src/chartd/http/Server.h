#pragma once

#include "chartd/http/ChartSource.h"
#include "chartd/http/StartError.h"
#include "chartd/http/UploadReading.h"
#include "chartd/ops/Metrics.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace chartd {

// Connections served at once; further clients wait in the listen queue until one closes.
inline constexpr unsigned kMaxConnections = 512;
// Seconds a connection may stay silent (idle keep-alive, or a client that stalls mid-request).
inline constexpr unsigned kConnectionTimeoutSeconds = 15;
// Memory for recently drawn charts (see ChartCache).
inline constexpr std::size_t kChartCacheBytes = 16 * 1024 * 1024;
// Seconds a connection may take over one whole request, from when it is ready for one (opened,
// or done with the previous answer) to the end of the answer: a client that keeps adding a byte
// now and then defeats the silence time-out, not this one.
inline constexpr unsigned kRequestTimeoutSeconds = 30;

// Receives one access log line (without its line break) per request; called from the server's
// threads, several at once.
using AccessLogSink = std::function<void(std::string_view line)>;

struct ServerOptions {
    std::string host = "127.0.0.1";  // empty: every address of the host, IPv6 and IPv4
    std::uint16_t port = 8650;   // 0 picks a free port
    // Listening TCP sockets to serve on instead of binding host:port (handed over by a service
    // manager). The server owns them from start() on and closes them when it stops, so a server
    // given sockets starts once. Each is served with its own worker threads and connection cap.
    std::vector<int> listenSockets;
    unsigned threads = 0;        // 0: one per core
    unsigned maxConnections = kMaxConnections;                   // >= 1
    unsigned connectionTimeoutSeconds = kConnectionTimeoutSeconds;  // >= 1
    unsigned requestTimeoutSeconds = kRequestTimeoutSeconds;        // >= 1
    std::size_t chartCacheBytes = kChartCacheBytes;                 // 0 draws every chart afresh
    AccessLogSink accessLog;     // a line per request when set (see accessLogLine)
    ReadSettings read;           // uploads to /v1/read-qr-code/ and the pool that reads them
    bool page = true;            // the page for browsers at / (false: 404 there, as for any path)
};

// The chart service over HTTP/1.1 on libmicrohttpd: GET, HEAD and POST /chart, GET and HEAD
// /healthz and /metrics, the page for browsers at / (unless options.page is false), POST /v1/read-qr-code/ (each picture read by a confined worker process
// of a pool of options.read.workers, none when that is 0), answered by a RequestHandler. It counts what it does in its Metrics; it
// logs requests only to options.accessLog, and never the texts it encodes.
class Server {
public:
    // Draws charts with renderingChartSource(options.chartCacheBytes), counted in metrics().
    explicit Server(ServerOptions options);
    // The same server with another chart source (and no cache): benchmarks compare against one
    // that returns a fixed picture.
    Server(ServerOptions options, ChartSource source);
    ~Server();                    // stops if running
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds options.host:options.port (or takes options.listenSockets), starts the read workers
    // and the worker threads; returns once requests are being accepted. Throws StartError with a
    // one-line reason (addressInUse() when the port is taken; the read workers cannot start) and
    // leaves the server stopped. Does nothing when already running.
    void start();
    std::uint16_t port() const;   // the first listening socket's port, valid after start()
    // HOST:PORT of every listening socket (IPv6 hosts in brackets), valid after start().
    const std::vector<std::string>& addresses() const;

    // The first step of a graceful stop: no new connection is taken in from now on (the server's
    // own sockets are closed, so connecting is refused; handed-over sockets are left to the
    // service manager that still holds them), and every answer closes its connection.
    // Connections already open are served on. Safe to call when stopped or already stopping.
    void stopAccepting();
    // Closes the connections that wait for their next request (see RequestDeadlines::cutIdle);
    // called again and again while stopping, it lets connections go as their answers end.
    void closeIdleConnections();
    // Client connections open now.
    std::int64_t openConnections() const;

    // Stops accepting, kills the read workers (their uploads answered that chartd is stopping),
    // closes every connection and joins the threads. Safe to call when stopped.
    void stop();
    bool running() const;

    const Metrics& metrics() const { return *m_metrics; }

private:
    struct Daemon;
    Metrics::ListenFigures listenFigures() const;

    ServerOptions m_options;
    std::unique_ptr<Metrics> m_metrics;
    ChartSource m_source;
    std::unique_ptr<Daemon> m_daemon;
    std::uint16_t m_port = 0;
    std::vector<std::string> m_addresses;
    // The listening sockets, -1 for one no longer accepting, and what the closed ones had
    // refused; the mutex keeps stopAccepting from closing one while the metrics read its queue.
    mutable std::mutex m_listenFdsMutex;
    std::vector<int> m_listenFds;
    Metrics::ListenFigures m_closedListenFigures;
    // The daemon whose read pool and uploads the metrics show, none once the server stops: the
    // mutex keeps stop() from ending it while the metrics read it.
    mutable std::mutex m_readFiguresMutex;
    const Daemon* m_readFiguresOf = nullptr;
};

}  // namespace chartd
