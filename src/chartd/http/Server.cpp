#include "chartd/http/Server.h"

#include "chartd/http/ConnectionState.h"
#include "chartd/http/ListenSocket.h"
#include "chartd/http/ReadPool.h"
#include "chartd/http/RequestDeadlines.h"
#include "chartd/http/RequestHandler.h"
#include "chartd/http/UploadSlots.h"
#include "chartd/web/PageAssets.h"
#include "chartd/ops/AccessLog.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

namespace chartd {
namespace {

using Clock = std::chrono::steady_clock;

// Connections that received nothing for this long count as waiting for their next request when
// the server stops (see RequestDeadlines::cutIdle).
constexpr std::chrono::milliseconds kIdleQuiet{250};

struct DaemonStop {
    void operator()(MHD_Daemon* daemon) const noexcept { MHD_stop_daemon(daemon); }
};
using DaemonPtr = std::unique_ptr<MHD_Daemon, DaemonStop>;

// The client's address as text, IPv4 or IPv6; empty when unknown.
std::string clientAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

ConnectionState* connectionStateOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
}

}  // namespace

// Everything libmicrohttpd's callbacks reach through their closure pointer, and the callbacks.
// None of them lets an exception out: the library is C.
struct Server::Daemon {
    Daemon(ChartSource source, Metrics& counts, std::chrono::seconds requestTimeout, AccessLogSink log,
           const ReadSettings& read, bool servesPage)
        : metrics(counts), accessLog(std::move(log)), readSettings(read),
          readPool(read.workers == 0 ? nullptr : std::make_unique<ReadPool>(readPoolOptions(read))),
          uploads(read.maxUploads, read.maxUploadsPerClient), deadlines(requestTimeout),
          handler(std::move(source), counts, closing, ReadContext{readPool.get(), &counts, read, &uploads, &deadlines},
                  servesPage)
    {
        // The page's compressed forms are made now, rather than on its first request.
        if (servesPage)
            pageAssets();
    }
    // The read pool stops first: it answers every upload it holds and resumes its connection (the
    // library must not stop with one suspended), and from then on refuses new ones, which are
    // answered at once. It lives on until the libmicrohttpd daemons have stopped: their callbacks
    // may still hand it an upload.
    ~Daemon()
    {
        if (readPool)
            readPool->stop();
        if (readSettings.afterPoolStop)
            readSettings.afterPoolStop();
        mhd.clear();
    }

    static ReadPoolOptions readPoolOptions(const ReadSettings& read)
    {
        ReadPoolOptions options;
        options.workers = read.workers;
        options.queueLimit = read.queue;
        options.worker.program = read.workerProgram.empty() ? defaultReadWorkerProgram() : read.workerProgram;
        options.worker.limits.maxPixels = read.maxPixels;
        options.worker.limits.memory = read.memory;
        options.worker.maxFileBytes = read.maxBytes;
        // The worker is killed at the deadline; the limit only ends one whose chartd is gone.
        options.worker.cpu = std::chrono::ceil<std::chrono::seconds>(read.deadline) + std::chrono::seconds(1);
        return options;
    }

    static void onConnection(void* closure, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code) noexcept;
    static void onRequestDone(void* closure, MHD_Connection* connection, void** requestContext,
                              MHD_RequestTerminationCode) noexcept;
    static void* onRequestLine(void*, const char* target, MHD_Connection* connection) noexcept;
    static MHD_Result onRequest(void* closure, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* uploadData, std::size_t* uploadDataSize,
                                void** requestContext) noexcept;
    void logRequest(MHD_Connection* connection, const ConnectionState& state, unsigned status,
                    Clock::duration took) const noexcept;

    Metrics& metrics;
    AccessLogSink accessLog;
    const ReadSettings readSettings;
    std::atomic<bool> closing{false};  // every answer closes its connection: the server is stopping
    std::unique_ptr<ReadPool> readPool;  // none when reading is off
    UploadSlots uploads;
    RequestDeadlines deadlines;
    RequestHandler handler;
    std::vector<DaemonPtr> mhd;        // one per listening socket
};

void Server::Daemon::onConnection(void* closure, MHD_Connection* connection, void** socketContext,
                                  MHD_ConnectionNotificationCode code) noexcept
{
    auto& daemon = *static_cast<Daemon*>(closure);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        daemon.metrics.connectionOpened();
        auto* state = new (std::nothrow) ConnectionState;
        *socketContext = state;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
            daemon.deadlines.start(connection, info->connect_fd, state ? &state->inRequest : nullptr);
    } else {
        // The library calls this before it closes the descriptor.
        daemon.deadlines.forget(connection);
        daemon.metrics.connectionClosed();
        delete static_cast<ConnectionState*>(*socketContext);
        *socketContext = nullptr;
    }
}

void Server::Daemon::onRequestDone(void* closure, MHD_Connection* connection, void** requestContext,
                                   MHD_RequestTerminationCode) noexcept
{
    auto& daemon = *static_cast<Daemon*>(closure);
    if (auto* state = static_cast<ConnectionState*>(*requestContext)) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
        const unsigned status = info ? info->http_status : 0;
        const Clock::duration took = Clock::now() - state->started;
        daemon.metrics.countRequest(state->path, status, took);
        if (daemon.accessLog)
            daemon.logRequest(connection, *state, status, took);
        if (state->holdsUpload) {
            daemon.uploads.give(state->uploadClient);
            state->holdsUpload = false;
        }
        state->inRequest.store(false, std::memory_order_relaxed);
    }
    daemon.deadlines.restart(connection);
}

// Called with the request-target before the library splits and unescapes it; what it returns
// becomes the request's context in onRequest and onRequestDone.
void* Server::Daemon::onRequestLine(void*, const char* target, MHD_Connection* connection) noexcept
{
    ConnectionState* state = connectionStateOf(connection);
    if (!state)
        return nullptr;
    state->reset();
    state->started = Clock::now();
    const std::size_t length = std::strlen(target);
    state->targetTooLong = length > kMaxRequestLine;
    try {
        state->target.assign(target, state->targetTooLong ? 0 : length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    state->inRequest.store(true, std::memory_order_relaxed);
    return state;
}

MHD_Result Server::Daemon::onRequest(void* closure, MHD_Connection* connection, const char* url, const char* method,
                                     const char* version, const char* uploadData, std::size_t* uploadDataSize,
                                     void** requestContext) noexcept
{
    auto* state = static_cast<ConnectionState*>(*requestContext);
    if (!state)
        return MHD_NO;
    try {
        const bool answered = static_cast<Daemon*>(closure)->handler.handle(connection, url, method, version,
                                                                             uploadData, uploadDataSize, *state);
        return answered ? MHD_YES : MHD_NO;
    } catch (...) {
        return MHD_NO;
    }
}

void Server::Daemon::logRequest(MHD_Connection* connection, const ConnectionState& state, unsigned status,
                                Clock::duration took) const noexcept
{
    try {
        const std::string client = clientAddress(connection);
        AccessRecord record;
        record.time = std::chrono::system_clock::now();
        record.client = client;
        record.method = state.method;
        record.target = state.target;
        record.body = state.collectsBody ? std::string_view(state.body) : std::string_view{};
        record.bodyIsText = state.collectsBody && state.bodyIsText;
        record.status = status;
        if (state.answered)
            record.bytes = state.answerBytes;
        if (state.read) {
            record.uploadBytes = state.read->uploadBytes;
            record.codesFound = state.read->codesFound;
        }
        record.took = std::chrono::duration_cast<std::chrono::microseconds>(took);
        accessLog(accessLogLine(record));
    } catch (...) {
        // A line that cannot be made or written is lost; the request is not.
    }
}

Server::Server(ServerOptions options)
    : m_options(std::move(options)), m_metrics(std::make_unique<Metrics>(CHARTD_VERSION, m_options.maxConnections)),
      m_source(renderingChartSource(m_options.chartCacheBytes, m_metrics.get()))
{
}

Server::Server(ServerOptions options, ChartSource source)
    : m_options(std::move(options)), m_metrics(std::make_unique<Metrics>(CHARTD_VERSION, m_options.maxConnections)),
      m_source(std::move(source))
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
    std::vector<int> sockets = m_options.listenSockets;
    if (sockets.empty())
        sockets.push_back(ListenSocket(m_options.host, m_options.port).release());
    {
        std::lock_guard lock(m_listenFdsMutex);
        m_listenFds = sockets;
        m_closedListenFigures = {};
    }
    m_metrics->readListenQueuesFrom([this] { return listenFigures(); });

    const unsigned threads = m_options.threads != 0 ? m_options.threads : std::max(1u, std::thread::hardware_concurrency());
    try {
        m_daemon = std::make_unique<Daemon>(m_source, *m_metrics,
                                            std::chrono::seconds(std::max(1u, m_options.requestTimeoutSeconds)),
                                            m_options.accessLog, m_options.read, m_options.page);
    } catch (const ReadWorkerStartError& error) {
        // The sockets given were handed over: they stay with the service manager.
        if (m_options.listenSockets.empty()) {
            for (const int fd : sockets)
                close(fd);
        }
        std::lock_guard lock(m_listenFdsMutex);
        m_listenFds.clear();
        throw StartError(std::string("cannot start the read workers (--read-workers 0 turns reading off): ") +
                         error.what());
    }
    {
        std::lock_guard lock(m_readFiguresMutex);
        m_readFiguresOf = m_daemon.get();
    }
    m_metrics->readReadersFrom([this] {
        Metrics::ReadFigures figures;
        figures.maxUploads = m_options.read.maxUploads;
        std::lock_guard lock(m_readFiguresMutex);
        if (!m_readFiguresOf)
            return figures;
        if (m_readFiguresOf->readPool) {
            const ReadPool::Figures pool = m_readFiguresOf->readPool->figures();
            figures.workers = m_options.read.workers;
            figures.busy = pool.busy;
            figures.waiting = pool.waiting;
        }
        figures.uploads = m_readFiguresOf->uploads.inUse();
        return figures;
    });
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        MHD_OptionItem pool[] = {
            {threads > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, intptr_t(threads), nullptr},
            {MHD_OPTION_END, 0, nullptr},
        };
        // Workers wait with poll(), not epoll. libmicrohttpd 0.9.75's epoll loop, after a batch of
        // exactly 128 events, waits again with the full time-out before handling the batch; a
        // worker at its share of the connection cap (which no longer watches the listen socket)
        // whose connections all close at once then sleeps until the silence time-out while new
        // clients wait in the listen queue. poll() has no such loop, and lets stopAccepting take
        // the listen socket from the workers without racing them.
        // The inter-thread channel wakes every worker on stop and on stopAccepting. Without it
        // the library wakes them through the listen socket, which a worker at its share of the
        // connection cap no longer watches: stopping then waits for that worker's next time-out,
        // up to the silence time-out.
        DaemonPtr mhd(MHD_start_daemon(
            MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Daemon::onRequest, m_daemon.get(),
            MHD_OPTION_LISTEN_SOCKET, sockets[i],
            MHD_OPTION_CONNECTION_LIMIT, std::max(1u, m_options.maxConnections),
            MHD_OPTION_CONNECTION_TIMEOUT, std::max(1u, m_options.connectionTimeoutSeconds),
            MHD_OPTION_NOTIFY_CONNECTION, &Daemon::onConnection, m_daemon.get(),
            MHD_OPTION_NOTIFY_COMPLETED, &Daemon::onRequestDone, m_daemon.get(),
            MHD_OPTION_URI_LOG_CALLBACK, &Daemon::onRequestLine, nullptr,
            MHD_OPTION_ARRAY, pool,
            MHD_OPTION_END));
        if (!mhd) {
            const std::string where = socketAuthority(sockets[i]);
            {
                // The sockets of the daemons started so far are closed by stop(); those after
                // this one here. This one is left open rather than risk closing a descriptor the
                // library already closed.
                std::lock_guard lock(m_listenFdsMutex);
                m_listenFds.resize(i);
            }
            for (std::size_t rest = i + 1; rest < sockets.size(); ++rest)
                close(sockets[rest]);
            stop();
            throw StartError("cannot start the HTTP server on " + where);
        }
        m_daemon->mhd.push_back(std::move(mhd));
    }
    m_port = socketPort(sockets.front());
    m_addresses.clear();
    for (const int fd : sockets)
        m_addresses.push_back(socketAuthority(fd));
}

std::uint16_t Server::port() const
{
    return m_port;
}

const std::vector<std::string>& Server::addresses() const
{
    return m_addresses;
}

void Server::stopAccepting()
{
    if (!m_daemon)
        return;
    {
        // After the library's quiesce no worker accepts on the socket any more (each checks
        // before it accepts, and the inter-thread channel wakes each to drop the socket from its
        // poll set), so it can be closed at once.
        std::lock_guard lock(m_listenFdsMutex);
        for (std::size_t i = 0; i < m_listenFds.size() && i < m_daemon->mhd.size(); ++i) {
            const int fd = m_listenFds[i];
            if (fd < 0)
                continue;
            if (const std::optional<ListenQueue> queue = listenQueueOf(fd))
                m_closedListenFigures.refused += queue->refused;
            MHD_quiesce_daemon(m_daemon->mhd[i].get());
            // A worker inside poll() still holds the socket open for a moment after close(); a
            // shutdown ends the listening at once. Never on a handed-over socket: the service
            // manager listens on it too, for the next start.
            if (m_options.listenSockets.empty())
                shutdown(fd, SHUT_RDWR);
            close(fd);
            m_listenFds[i] = -1;
        }
    }
    // Only now: a client told to close its connection that connects again must be refused, not
    // taken into a listen queue that is about to go.
    m_daemon->closing.store(true, std::memory_order_relaxed);
}

void Server::closeIdleConnections()
{
    if (m_daemon)
        m_daemon->deadlines.cutIdle(kIdleQuiet);
}

std::int64_t Server::openConnections() const
{
    return m_metrics->openConnections();
}

void Server::stop()
{
    if (!m_daemon)
        return;
    // A daemon that still listens would shut its socket down in both directions on stop: for a
    // handed-over socket that would also end the service manager's.
    stopAccepting();
    {
        std::lock_guard lock(m_readFiguresMutex);
        m_readFiguresOf = nullptr;
    }
    m_daemon.reset();
}

bool Server::running() const
{
    return m_daemon != nullptr;
}

Metrics::ListenFigures Server::listenFigures() const
{
    std::lock_guard lock(m_listenFdsMutex);
    Metrics::ListenFigures figures = m_closedListenFigures;
    for (const int fd : m_listenFds) {
        if (fd < 0)
            continue;
        if (const std::optional<ListenQueue> queue = listenQueueOf(fd)) {
            figures.waiting += queue->waiting;
            figures.refused += queue->refused;
        }
    }
    return figures;
}

}  // namespace chartd
