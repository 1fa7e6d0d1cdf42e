#include "Internet.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <curl/curl.h>

#include "AsciiCase.h"
#include "Exception.h"

namespace {

using Clock = std::chrono::steady_clock;

// As many as the system's internet API follows before it gives up.
constexpr long kMaxRedirections = 20;

// Longest single wait while libcurl drives the connection phase on its own clock.
constexpr std::chrono::milliseconds kConnectPollSlice{1000};

struct CurlEasyFree {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlMultiFree {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct CurlSlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

std::mutex g_timeoutsMutex;
InternetTimeouts g_timeouts;

bool globalInit()
{
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && textutil::equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The status code of a status line ("HTTP/1.1 302 Found"): the digits after the first space,
// 0 when there are none.
unsigned long statusCodeOf(std::string_view statusLine)
{
    const auto space = statusLine.find(' ');
    unsigned long status = 0;
    if (space != std::string_view::npos)
        std::from_chars(statusLine.data() + space + 1, statusLine.data() + statusLine.size(), status);
    return status;
}

bool isFollowedRedirection(unsigned long status)
{
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Hosts reached directly whatever proxy the environment names: a loopback address is this
// machine, which a proxy elsewhere cannot reach, and the system's internet API never sends it
// through one. libcurl compares each host of a transfer, redirections included, after its own
// normalising (127.1 is 127.0.0.1, a trailing dot is dropped, [0:0:0:0:0:0:0:1] is ::1), and a
// name matches an entry equal to it or ending in "." and the entry.
constexpr std::string_view kLoopbackHosts = "localhost,127.0.0.0/8,::1";

// The hosts that bypass the proxy: those the environment's no_proxy lists, then the loopback
// ones. Setting the list replaces libcurl's own reading of no_proxy, so it is read here, the
// same way (the lower-case name first).
std::string noProxyList()
{
    const char* listed = std::getenv("no_proxy");
    if (!listed)
        listed = std::getenv("NO_PROXY");
    const std::string_view environment = trimmed(listed ? listed : "");
    // A lone "*" bypasses the proxy for every host; inside a longer list it would mean nothing.
    if (environment == "*")
        return "*";
    std::string list(environment);
    if (!list.empty())
        list += ',';
    list += kLoopbackHosts;
    return list;
}

}  // namespace

void SetInternetTimeouts(const InternetTimeouts& timeouts)
{
    std::lock_guard lock(g_timeoutsMutex);
    g_timeouts = timeouts;
}

InternetTimeouts GetInternetTimeouts()
{
    std::lock_guard lock(g_timeoutsMutex);
    return g_timeouts;
}

struct InternetResponse::Transfer {
    std::unique_ptr<curl_slist, CurlSlistFree> headers;
    std::unique_ptr<CURLM, CurlMultiFree> multi;
    std::unique_ptr<CURL, CurlEasyFree> easy;
    bool attached = false;

    InternetTimeouts timeouts;

    // A stop wakes the wait in curl_multi_poll, so that it is seen at once. Declared after the
    // handles, so it is unregistered before they go.
    std::stop_token stop;
    std::optional<std::stop_callback<std::function<void()>>> wakeOnStop;

    // Body bytes received and not yet read.
    std::vector<char> pending;
    std::size_t pendingOffset = 0;

    bool finished = false;
    CURLcode result = CURLE_OK;
    InternetFailure failure = InternetFailure::None;
    bool outOfMemory = false;

    // The final response's headers have all arrived (not those of a redirection followed).
    bool begun = false;
    unsigned long blockStatus = 0;
    bool blockHasLocation = false;
    std::string blockContentType;

    // The status and content type of the response whose body is delivered.
    unsigned long status = 0;
    std::string contentType;

    // The idle clock runs only while a request is out on an established connection.
    bool requestSent = false;
    Clock::time_point lastActivity = Clock::now();

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        if (attached)
            curl_multi_remove_handle(multi.get(), easy.get());
    }

    std::size_t pendingSize() const noexcept { return pending.size() - pendingOffset; }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept
    {
        auto& self = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        try {
            if (self.pendingOffset == self.pending.size()) {
                self.pending.clear();
                self.pendingOffset = 0;
            }
            self.pending.insert(self.pending.end(), data, data + bytes);
        } catch (...) {
            self.outOfMemory = true;
            return 0;  // aborts the transfer
        }
        self.lastActivity = Clock::now();
        return bytes;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept
    {
        auto& self = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        const std::string_view line(data, bytes);
        self.lastActivity = Clock::now();
        // Trailers after the body arrive here too; they change nothing.
        if (self.begun)
            return bytes;
        constexpr std::string_view kContentType = "content-type:";
        if (startsWithIgnoringCase(line, "http/")) {
            self.blockStatus = statusCodeOf(line);
            self.blockHasLocation = false;
            self.blockContentType.clear();
        } else if (startsWithIgnoringCase(line, "location:")) {
            self.blockHasLocation = true;
        } else if (startsWithIgnoringCase(line, kContentType)) {
            try {
                self.blockContentType = trimmed(line.substr(kContentType.size()));
            } catch (...) {
                self.outOfMemory = true;
                return 0;  // aborts the transfer
            }
        } else if (line == "\r\n" || line == "\n") {
            const bool redirected = isFollowedRedirection(self.blockStatus) && self.blockHasLocation;
            if (self.blockStatus >= 200 && !redirected) {
                self.begun = true;
                self.status = self.blockStatus;
                self.contentType.swap(self.blockContentType);
            }
            if (redirected)
                self.requestSent = false;
        }
        return bytes;
    }

    static int onRequestReady(void* user, char*, char*, int, int) noexcept
    {
        auto& self = *static_cast<Transfer*>(user);
        self.requestSent = true;
        self.lastActivity = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // Called by libcurl while the transfer runs, at least once a second and whenever data
    // moves: a non-zero answer aborts it.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
    {
        const auto& self = *static_cast<const Transfer*>(user);
        return self.stop.stop_requested() ? 1 : 0;
    }

    void watchStop(std::stop_token token)
    {
        stop = std::move(token);
        if (stop.stop_possible())
            wakeOnStop.emplace(stop, std::function<void()>([multi = multi.get()] { curl_multi_wakeup(multi); }));
    }

    // Drives the transfer until done() holds or the transfer ends (completed, failed, timed
    // out or aborted for lack of memory).
    template <typename Done>
    void driveUntil(Done done)
    {
        while (!done() && !finished) {
            if (stop.stop_requested()) {
                finish(CURLE_ABORTED_BY_CALLBACK);
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                finish(CURLE_RECV_ERROR);
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE)
                    finish(message->data.result);
            }
            if (outOfMemory) {
                finish(CURLE_WRITE_ERROR);
                break;
            }
            if (done() || finished)
                break;

            auto wait = kConnectPollSlice;
            if (requestSent) {
                const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity);
                if (idle >= timeouts.idle) {
                    finish(CURLE_OPERATION_TIMEDOUT);
                    break;
                }
                wait = std::min(wait, timeouts.idle - idle);
            }
            curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)), nullptr);
        }
    }

    void finish(CURLcode code) noexcept
    {
        if (!finished) {
            finished = true;
            result = code;
            failure = failureOf(code);
        }
        if (attached) {
            curl_multi_remove_handle(multi.get(), easy.get());
            attached = false;
        }
    }

    InternetFailure failureOf(CURLcode code) const noexcept
    {
        switch (code) {
        case CURLE_OK:
            return InternetFailure::None;
        case CURLE_COULDNT_RESOLVE_HOST:
            return InternetFailure::HostNotFound;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return InternetFailure::Proxy;
        case CURLE_COULDNT_CONNECT: {
            long error = 0;
            curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &error);
            return error == ECONNREFUSED ? InternetFailure::Refused : InternetFailure::Unreachable;
        }
        case CURLE_OPERATION_TIMEDOUT:
            return requestSent ? InternetFailure::TimedOut : InternetFailure::ConnectTimedOut;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return InternetFailure::NoAnswer;
        case CURLE_ABORTED_BY_CALLBACK:
            return stop.stop_requested() ? InternetFailure::Cancelled : InternetFailure::Other;
        default:
            return InternetFailure::Other;
        }
    }
};

bool PrepareInternet()
{
    return globalInit();
}

bool InternetSetUpIsThreadSafe() noexcept
{
    // Reading the version needs no set-up.
#ifdef CURL_VERSION_THREADSAFE
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && (info->features & CURL_VERSION_THREADSAFE) != 0;
#else
    return false;  // a libcurl older than the flag never says so
#endif
}

InternetSession::~InternetSession() = default;

std::unique_ptr<InternetSession> InternetSession::Open(const std::string& agent)
{
    if (!globalInit())
        return nullptr;
    std::unique_ptr<InternetSession> session(new (std::nothrow) InternetSession());
    if (!session)
        throw EOutOfMemory();
    session->m_agent = agent;
    return session;
}

std::unique_ptr<InternetResponse> InternetSession::OpenUrl(const std::string& url, std::stop_token stop,
                                                           InternetFailure* failure)
{
    InternetFailure ignored = InternetFailure::None;
    InternetFailure& why = failure ? *failure : ignored;
    why = InternetFailure::Other;
    std::unique_ptr<InternetResponse::Transfer> transfer(new (std::nothrow) InternetResponse::Transfer());
    if (!transfer)
        throw EOutOfMemory();
    transfer->timeouts = GetInternetTimeouts();
    transfer->easy.reset(curl_easy_init());
    transfer->multi.reset(curl_multi_init());
    if (!transfer->easy || !transfer->multi)
        return nullptr;
    try {
        transfer->watchStop(std::move(stop));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }

    // A reload: caches along the way must ask the origin server again.
    transfer->headers.reset(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (!transfer->headers || !curl_slist_append(transfer->headers.get(), "Pragma: no-cache"))
        return nullptr;

    std::string noProxy;
    try {
        noProxy = noProxyList();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }

    CURL* easy = transfer->easy.get();
    InternetResponse::Transfer* self = transfer.get();
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirections) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(transfer->timeouts.connect.count())) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &InternetResponse::Transfer::onBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, self) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &InternetResponse::Transfer::onHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, self) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &InternetResponse::Transfer::onRequestReady) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PREREQDATA, self) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &InternetResponse::Transfer::onProgress) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, self) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    // libcurl sends no User-Agent unless given one, as an empty agent name asks.
    if (!m_agent.empty())
        ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, m_agent.c_str()) == CURLE_OK;
    if (!ok || curl_multi_add_handle(transfer->multi.get(), easy) != CURLM_OK)
        return nullptr;
    transfer->attached = true;

    transfer->driveUntil([self] { return self->begun || self->pendingSize() > 0; });
    if (transfer->outOfMemory)
        throw EOutOfMemory();
    const bool opened = !transfer->stop.stop_requested()
        && (transfer->begun || transfer->pendingSize() > 0 || (transfer->finished && transfer->result == CURLE_OK));
    if (!opened) {
        why = transfer->stop.stop_requested() ? InternetFailure::Cancelled : transfer->failure;
        if (why == InternetFailure::None)
            why = InternetFailure::Other;
        return nullptr;
    }
    why = InternetFailure::None;
    return std::unique_ptr<InternetResponse>(new InternetResponse(std::move(transfer)));
}

InternetResponse::InternetResponse(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}

InternetResponse::~InternetResponse() = default;

bool InternetResponse::Read(void* buffer, std::size_t capacity, std::size_t* received)
{
    Transfer& s = *m_transfer;
    *received = 0;
    if (s.stop.stop_requested()) {
        s.finish(CURLE_ABORTED_BY_CALLBACK);
        return false;
    }
    if (capacity == 0)
        return true;
    if (s.pendingSize() == 0) {
        s.driveUntil([&s] { return s.pendingSize() > 0; });
        if (s.outOfMemory)
            throw EOutOfMemory();
    }
    const std::size_t n = std::min(capacity, s.pendingSize());
    if (n > 0) {
        std::memcpy(buffer, s.pending.data() + s.pendingOffset, n);
        s.pendingOffset += n;
        *received = n;
        return true;
    }
    return s.result == CURLE_OK;
}

InternetFailure InternetResponse::Failure() const noexcept
{
    return m_transfer->finished ? m_transfer->failure : InternetFailure::None;
}

unsigned long InternetResponse::StatusCode() const noexcept
{
    return m_transfer->status;
}

const std::string& InternetResponse::ContentType() const noexcept
{
    return m_transfer->contentType;
}
