#include "Server.h"

#include "ConnectionState.h"
#include "ListenSocket.h"
#include "RequestDeadlines.h"
#include "RequestHandler.h"

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace chartd {
namespace {

struct DaemonStop {
    void operator()(MHD_Daemon* daemon) const noexcept { MHD_stop_daemon(daemon); }
};
using DaemonPtr = std::unique_ptr<MHD_Daemon, DaemonStop>;

// libmicrohttpd's callbacks. None lets an exception out: the library is C.

ConnectionState* connectionStateOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
}

void onConnection(void* deadlines, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) noexcept
{
    auto* watcher = static_cast<RequestDeadlines*>(deadlines);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        *socketContext = new (std::nothrow) ConnectionState;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
            watcher->start(connection, info->connect_fd);
    } else {
        // The library calls this before it closes the descriptor.
        watcher->forget(connection);
        delete static_cast<ConnectionState*>(*socketContext);
        *socketContext = nullptr;
    }
}

void onRequestDone(void* deadlines, MHD_Connection* connection, void**, MHD_RequestTerminationCode) noexcept
{
    static_cast<RequestDeadlines*>(deadlines)->restart(connection);
}

// Called with the request-target before the library splits and unescapes it; what it returns
// becomes the request's context in onRequest.
void* onRequestLine(void*, const char* target, MHD_Connection* connection) noexcept
{
    ConnectionState* state = connectionStateOf(connection);
    if (!state)
        return nullptr;
    state->reset();
    const std::size_t length = std::strlen(target);
    state->targetTooLong = length > kMaxRequestLine;
    try {
        state->target.assign(target, state->targetTooLong ? 0 : length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return state;
}

MHD_Result onRequest(void* handler, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* uploadData, std::size_t* uploadDataSize,
                     void** requestContext) noexcept
{
    auto* state = static_cast<ConnectionState*>(*requestContext);
    if (!state)
        return MHD_NO;
    try {
        const bool answered = static_cast<const RequestHandler*>(handler)->handle(
            connection, url, method, version, uploadData, uploadDataSize, *state);
        return answered ? MHD_YES : MHD_NO;
    } catch (...) {
        return MHD_NO;
    }
}

}  // namespace

struct Server::Daemon {
    Daemon(ChartSource source, std::chrono::seconds requestTimeout)
        : handler(std::move(source)), deadlines(requestTimeout)
    {
    }
    RequestHandler handler;      // must outlive the MHD daemon
    RequestDeadlines deadlines;  // must outlive the MHD daemon
    DaemonPtr mhd;
};

Server::Server(ServerOptions options) : Server(options, renderingChartSource(options.chartCacheBytes)) {}

Server::Server(ServerOptions options, ChartSource source)
    : m_options(std::move(options)), m_source(std::move(source))
{
}

Server::~Server()
{
    stop();
}

void Server::start()
{
    if (m_daemon)
        return;
    ListenSocket socket(m_options.host, m_options.port);
    const unsigned threads = m_options.threads != 0 ? m_options.threads : std::max(1u, std::thread::hardware_concurrency());

    auto daemon = std::make_unique<Daemon>(m_source, std::chrono::seconds(std::max(1u, m_options.requestTimeoutSeconds)));
    MHD_OptionItem pool[] = {
        {threads > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, intptr_t(threads), nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    const int fd = socket.fd();
    // Workers wait with poll(), not epoll. libmicrohttpd 0.9.75's epoll loop, after a batch of
    // exactly 128 events, waits again with the full time-out before handling the batch; a worker
    // at its share of the connection cap (which no longer watches the listen socket) whose
    // connections all close at once then sleeps until the silence time-out while new clients
    // wait in the listen queue. poll() has no such loop.
    // The inter-thread channel wakes every worker on stop. Without it the library wakes them
    // through the listen socket, which a worker at its share of the connection cap no longer
    // watches: stopping then waits for that worker's next time-out, up to the silence time-out.
    daemon->mhd.reset(MHD_start_daemon(
        MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC, 0, nullptr, nullptr, &onRequest, &daemon->handler,
        MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_LIMIT, std::max(1u, m_options.maxConnections),
        MHD_OPTION_CONNECTION_TIMEOUT, std::max(1u, m_options.connectionTimeoutSeconds),
        MHD_OPTION_NOTIFY_CONNECTION, &onConnection, &daemon->deadlines,
        MHD_OPTION_NOTIFY_COMPLETED, &onRequestDone, &daemon->deadlines,
        MHD_OPTION_URI_LOG_CALLBACK, &onRequestLine, nullptr,
        MHD_OPTION_ARRAY, pool,
        MHD_OPTION_END));
    // From here on the daemon closes the socket when it stops. Should the daemon fail to start, the
    // socket is left open rather than risk closing a descriptor the library already closed.
    const std::uint16_t port = socket.port();
    socket.release();
    if (!daemon->mhd)
        throw StartError("cannot start the HTTP server on " + m_options.host + ":" + std::to_string(port));
    m_port = port;
    m_daemon = std::move(daemon);
}

std::uint16_t Server::port() const
{
    return m_port;
}

void Server::stop()
{
    m_daemon.reset();
}

bool Server::running() const
{
    return m_daemon != nullptr;
}

}  // namespace chartd
