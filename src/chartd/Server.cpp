#include "Server.h"

#include "BadRequest.h"
#include "ChartCache.h"
#include "ListenSocket.h"

#include <microhttpd.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace chartd {
namespace {

struct DaemonStop {
    void operator()(MHD_Daemon* daemon) const noexcept { MHD_stop_daemon(daemon); }
};
struct ResponseFree {
    void operator()(MHD_Response* response) const noexcept { MHD_destroy_response(response); }
};
using DaemonPtr = std::unique_ptr<MHD_Daemon, DaemonStop>;
using ResponsePtr = std::unique_ptr<MHD_Response, ResponseFree>;

constexpr const char* kChartPath = "/chart";
constexpr const char* kHealthPath = "/healthz";
constexpr const char* kChartMethods = "GET, HEAD, POST";
constexpr const char* kHealthMethods = "GET, HEAD";
constexpr const char* kCacheControl = "public, max-age=86400";

// What the server keeps about one connection, reused by each request it carries.
struct Exchange {
    std::string target;        // the request-target as it came on the request line
    std::string body;          // a POST body, up to kMaxRequestBody bytes
    bool targetTooLong = false;
    bool headersSeen = false;
    bool keepBody = false;
    bool bodyTooLarge = false;
    unsigned status = 0;       // an answer decided from the headers alone, sent once the request is in
    std::string reason;
    const char* allow = nullptr;

    void reset()
    {
        body.clear();
        targetTooLong = headersSeen = keepBody = bodyTooLarge = false;
        status = 0;
        reason.clear();
        allow = nullptr;
    }
};

struct Header {
    const char* name;
    const char* value;
};

MHD_Result send(MHD_Connection* connection, unsigned status, std::string_view body, const char* contentType,
                std::initializer_list<Header> headers = {})
{
    ResponsePtr response(
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY));
    if (!response)
        return MHD_NO;
    if (contentType && MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType) != MHD_YES)
        return MHD_NO;
    for (const Header& header : headers) {
        if (MHD_add_response_header(response.get(), header.name, header.value) != MHD_YES)
            return MHD_NO;
    }
    return MHD_queue_response(connection, status, response.get());
}

MHD_Result sendText(MHD_Connection* connection, unsigned status, const std::string& reason,
                    std::initializer_list<Header> headers = {})
{
    return send(connection, status, reason + "\n", "text/plain; charset=utf-8", headers);
}

// If-None-Match compares weakly: W/"x" matches "x"; "*" matches any tag.
bool matchesTag(const char* ifNoneMatch, const std::string& etag)
{
    std::string_view list(ifNoneMatch);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view tag = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t'))
            tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t'))
            tag.remove_suffix(1);
        if (tag.substr(0, 2) == "W/")
            tag.remove_prefix(2);
        if (tag == "*" || tag == etag)
            return true;
    }
    return false;
}

bool isFormContentType(const char* contentType)
{
    if (!contentType)
        return true;
    std::string_view type(contentType);
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.remove_suffix(1);
    constexpr std::string_view kForm = "application/x-www-form-urlencoded";
    return type.size() == kForm.size() && std::equal(type.begin(), type.end(), kForm.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

class Handler {
public:
    explicit Handler(ChartSource source) : m_source(std::move(source)) {}

    // The library calls this once the headers are in, then once per piece of body, then once
    // more with nothing left. Answering only on that last call keeps the connection alive; an
    // answer queued earlier makes the library close it, which suits only refused bodies.
    MHD_Result handle(MHD_Connection* connection, const char* url, const char* method, const char* version,
                      const char* uploadData, std::size_t* uploadDataSize, Exchange* exchange) const
    {
        if (!exchange->headersSeen) {
            exchange->headersSeen = true;
            return beginRequest(connection, url, method, version, exchange);
        }
        if (*uploadDataSize != 0) {
            if (exchange->keepBody && !exchange->bodyTooLarge) {
                if (exchange->body.size() + *uploadDataSize > kMaxRequestBody) {
                    exchange->bodyTooLarge = true;
                    exchange->body.clear();
                } else {
                    exchange->body.append(uploadData, *uploadDataSize);
                }
            }
            *uploadDataSize = 0;
            return MHD_YES;
        }
        if (exchange->bodyTooLarge)
            return sendText(connection, MHD_HTTP_CONTENT_TOO_LARGE, "request body longer than 16384 bytes");
        if (exchange->status == MHD_HTTP_OK)
            return send(connection, MHD_HTTP_OK, "ok", "text/plain; charset=utf-8");
        if (exchange->status != 0) {
            if (exchange->allow)
                return sendText(connection, exchange->status, exchange->reason, {{MHD_HTTP_HEADER_ALLOW, exchange->allow}});
            return sendText(connection, exchange->status, exchange->reason);
        }
        if (!exchange->keepBody)
            return answerChart(connection, query(*exchange));
        std::string parameters(query(*exchange));
        if (!exchange->body.empty()) {
            parameters += '&';
            parameters += exchange->body;
        }
        return answerChart(connection, parameters);
    }

private:
    static std::string_view query(const Exchange& exchange)
    {
        const std::size_t mark = exchange.target.find('?');
        return mark == std::string::npos ? std::string_view{} : std::string_view(exchange.target).substr(mark + 1);
    }

    static MHD_Result answerLater(Exchange* exchange, unsigned status, std::string reason, const char* allow = nullptr)
    {
        exchange->status = status;
        exchange->reason = std::move(reason);
        exchange->allow = allow;
        return MHD_YES;
    }

    MHD_Result beginRequest(MHD_Connection* connection, const char* url, const char* method, const char* version,
                            Exchange* exchange) const
    {
        const std::size_t requestLine = std::strlen(method) + 1 + exchange->target.size() + 1 + std::strlen(version);
        if (exchange->targetTooLong || requestLine > kMaxRequestLine)
            return answerLater(exchange, MHD_HTTP_URI_TOO_LONG, "request line longer than 16384 bytes");

        const bool chart = std::strcmp(url, kChartPath) == 0;
        if (!chart && std::strcmp(url, kHealthPath) != 0)
            return answerLater(exchange, MHD_HTTP_NOT_FOUND, "not found: charts are at /chart");
        const std::string_view verb(method);
        const bool readOnly = verb == MHD_HTTP_METHOD_GET || verb == MHD_HTTP_METHOD_HEAD;
        if (!readOnly && !(chart && verb == MHD_HTTP_METHOD_POST)) {
            const char* allowed = chart ? kChartMethods : kHealthMethods;
            return answerLater(exchange, MHD_HTTP_METHOD_NOT_ALLOWED, std::string("method not allowed: use ") + allowed,
                               allowed);
        }
        if (!chart)
            return answerLater(exchange, MHD_HTTP_OK, {});
        if (readOnly)
            return MHD_YES;

        // A POST: refuse a body that cannot be served before reading it.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length && std::strtoull(length, nullptr, 10) > kMaxRequestBody)
            return sendText(connection, MHD_HTTP_CONTENT_TOO_LARGE, "request body longer than 16384 bytes");
        const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
        if (!isFormContentType(type)) {
            return sendText(connection, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                            "a POST body must be application/x-www-form-urlencoded");
        }
        exchange->keepBody = true;
        return MHD_YES;
    }

    MHD_Result answerChart(MHD_Connection* connection, std::string_view parameters) const
    {
        RenderedChart chart;
        try {
            chart = m_source(parameters);
        } catch (const BadRequest& error) {
            return sendText(connection, MHD_HTTP_BAD_REQUEST, error.what());
        } catch (const std::bad_alloc&) {
            return sendText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "out of memory, try again later");
        } catch (const std::exception&) {
            return sendText(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "the chart could not be drawn");
        }
        const char* ifNoneMatch = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
        if (ifNoneMatch && matchesTag(ifNoneMatch, chart.etag)) {
            return send(connection, MHD_HTTP_NOT_MODIFIED, {}, nullptr,
                        {{MHD_HTTP_HEADER_ETAG, chart.etag.c_str()}, {MHD_HTTP_HEADER_CACHE_CONTROL, kCacheControl}});
        }
        return send(connection, MHD_HTTP_OK, chart.png, "image/png",
                    {{MHD_HTTP_HEADER_ETAG, chart.etag.c_str()}, {MHD_HTTP_HEADER_CACHE_CONTROL, kCacheControl}});
    }

    ChartSource m_source;
};

Exchange* exchangeOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Exchange*>(info->socket_context) : nullptr;
}

// Cuts every connection that takes longer than the time allowed over one request. The library's
// own time-out measures only silence, so a client adding a byte every few seconds would hold its
// connection, and with enough of them every slot, for ever.
class RequestDeadlines {
public:
    explicit RequestDeadlines(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { run(); }) {}
    ~RequestDeadlines()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // A connection ready for a request: newly opened, or done with an answer.
    void start(MHD_Connection* connection) noexcept
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            return;
        try {
            std::lock_guard lock(m_mutex);
            m_waiting[connection] = {info->connect_fd, Clock::now()};
        } catch (const std::bad_alloc&) {
            // Left to the silence time-out alone.
        }
    }
    void restart(MHD_Connection* connection) noexcept
    {
        std::lock_guard lock(m_mutex);
        const auto entry = m_waiting.find(connection);
        if (entry != m_waiting.end())
            entry->second.since = Clock::now();
    }
    // The library calls this before it closes the descriptor, so no descriptor is shut down
    // after it may have been reused.
    void forget(MHD_Connection* connection) noexcept
    {
        std::lock_guard lock(m_mutex);
        m_waiting.erase(connection);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        MHD_socket fd;
        Clock::time_point since;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; })) {
            const auto now = Clock::now();
            for (auto entry = m_waiting.begin(); entry != m_waiting.end();) {
                if (now - entry->second.since <= m_limit) {
                    ++entry;
                    continue;
                }
                // The library sees the end of the stream and closes the connection itself.
                shutdown(entry->second.fd, SHUT_RDWR);
                entry = m_waiting.erase(entry);
            }
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::unordered_map<MHD_Connection*, Waiting> m_waiting;
    std::thread m_thread;  // last: starts once the rest is built
};

void onConnection(void* deadlines, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) noexcept
{
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        *socketContext = new (std::nothrow) Exchange;
        static_cast<RequestDeadlines*>(deadlines)->start(connection);
    } else {
        static_cast<RequestDeadlines*>(deadlines)->forget(connection);
        delete static_cast<Exchange*>(*socketContext);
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
    Exchange* exchange = exchangeOf(connection);
    if (!exchange)
        return nullptr;
    exchange->reset();
    const std::size_t length = std::strlen(target);
    exchange->targetTooLong = length > kMaxRequestLine;
    try {
        exchange->target.assign(target, exchange->targetTooLong ? 0 : length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return exchange;
}

MHD_Result onRequest(void* handler, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* uploadData, std::size_t* uploadDataSize,
                     void** requestContext) noexcept
{
    auto* exchange = static_cast<Exchange*>(*requestContext);
    if (!exchange)
        return MHD_NO;
    try {
        return static_cast<const Handler*>(handler)->handle(connection, url, method, version, uploadData,
                                                            uploadDataSize, exchange);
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
    Handler handler;             // must outlive the MHD daemon
    RequestDeadlines deadlines;  // must outlive the MHD daemon
    DaemonPtr mhd;
};

namespace {

ChartSource cachedRenderer(std::size_t cacheBytes)
{
    auto cache = std::make_shared<ChartCache>(cacheBytes);
    return [cache](std::string_view formEncoded) { return cache->get(parseChartQuery(formEncoded), renderChart); };
}

}  // namespace

Server::Server(ServerOptions options) : Server(options, cachedRenderer(options.chartCacheBytes)) {}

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
    // The inter-thread channel wakes every worker on stop. Without it the library wakes them
    // through the listen socket, which a worker at its share of the connection cap no longer
    // watches: stopping then waits for that worker's next time-out, up to the silence time-out.
    daemon->mhd.reset(MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ITC, 0, nullptr, nullptr, &onRequest, &daemon->handler,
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
