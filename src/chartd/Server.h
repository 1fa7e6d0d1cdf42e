#pragma once

#include "ChartSource.h"
#include "StartError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8650;   // 0 picks a free port
    unsigned threads = 0;        // 0: one per core
    unsigned maxConnections = kMaxConnections;                   // >= 1
    unsigned connectionTimeoutSeconds = kConnectionTimeoutSeconds;  // >= 1
    unsigned requestTimeoutSeconds = kRequestTimeoutSeconds;        // >= 1
    std::size_t chartCacheBytes = kChartCacheBytes;                 // 0 draws every chart afresh
};

// The chart service over HTTP/1.1 on libmicrohttpd: GET, HEAD and POST /chart, GET and HEAD
// /healthz, answered by a RequestHandler. It logs nothing about the requests it serves.
class Server {
public:
    // Draws charts with renderingChartSource(options.chartCacheBytes).
    explicit Server(ServerOptions options);
    // The same server with another chart source (and no cache): benchmarks compare against one
    // that returns a fixed picture.
    Server(ServerOptions options, ChartSource source);
    ~Server();                    // stops if running
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds options.host:options.port and starts the worker threads; returns once requests are
    // being accepted. Throws StartError with a one-line reason (addressInUse() when the port is
    // taken) and leaves the server stopped. Does nothing when already running.
    void start();
    std::uint16_t port() const;   // the bound port, valid after start()
    // Stops accepting, closes every connection and joins the threads. Safe to call when stopped.
    void stop();
    bool running() const;

private:
    struct Daemon;
    ServerOptions m_options;
    ChartSource m_source;
    std::unique_ptr<Daemon> m_daemon;
    std::uint16_t m_port = 0;
};

}  // namespace chartd
