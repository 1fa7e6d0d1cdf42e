/*
 * Answers each HTTP request across the several calls libmicrohttpd makes for it. The first call of
 * handle runs beginRequest, which sorts the path and method and then does one of three things:
 * stores a decided answer in state.answer, refuses a POST body at once, or sets the flags that
 * collect a form, text or upload body. Middle calls append body pieces up to state.bodyLimit. The
 * last call answers from state.answer, draws a chart, or hands the upload to answerRead, which
 * reads it in the pool while the connection is suspended and so runs twice. Every reply goes
 * through replyWith, which records the answer in the state, adds Connection: close while closing
 * is set, and adds Retry-After to each 503.
 */
#include "chartd/http/RequestHandler.h"

#include "chartd/api/BadRequest.h"
#include "chartd/api/FormDecoding.h"
#include "chartd/api/OtherApis.h"
#include "chartd/http/HttpHeaders.h"
#include "chartd/http/ReadPool.h"
#include "chartd/http/RequestDeadlines.h"
#include "chartd/http/UploadSlots.h"
#include "chartd/ops/Metrics.h"
#include "chartd/read/UploadForm.h"
#include "chartd/read/UploadRefused.h"

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace chartd {
namespace {

constexpr const char* kChartPath = "/chart";
constexpr const char* kHealthPath = "/healthz";
constexpr const char* kMetricsPath = "/metrics";
constexpr std::string_view kReadPath = "/v1/read-qr-code";
constexpr const char* kCreateQrCodePath = "/v1/create-qr-code/";
constexpr const char* kQuickChartPath = "/qr";
constexpr const char* kChartMethods = "GET, HEAD, POST, OPTIONS";
constexpr const char* kQuickChartMethods = "GET, HEAD, OPTIONS";
constexpr const char* kReadMethods = "GET, HEAD";
constexpr const char* kCacheControl = "public, max-age=86400";
constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
// Its number is kMaxRequestBody (16 * 1024), as kMaxRequestLine is for the URI-too-long reason in
// beginRequest.
constexpr const char* kBodyTooLarge = "request body longer than 16384 bytes";
constexpr const char* kPageMethods = "GET, HEAD";
constexpr std::string_view kPageFolder = "/page/";
// The page's own files only: no script, style or object from anywhere else, none inline, no frame
// around it; pictures also from data: and blob: URLs (the preview and the reader's downscaling).
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
    "font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
// Revalidated each time: the entity tag makes that a 304 without a body.
constexpr const char* kPageCacheControl = "no-cache";
constexpr const char* kReadingOff =
    "not found: reading QR codes is turned off on this chart service (chartd --read-workers 0)";
// When a busy or stopping service asks clients to come back: a second for charts; for uploads,
// the time a reader may take, by when one is surely free again.
constexpr unsigned kChartRetrySeconds = 1;
constexpr const char* kNotFound =
    "not found: QR codes are at /chart (the chart API), /v1/create-qr-code/ (goQR.me's API) and /qr "
    "(QuickChart's API), for example /chart?cht=qr&chs=150x150&chl=hello; POST /v1/read-qr-code/ reads them";
// Charts carry no credentials and nothing private to the server: any web page may read them.
constexpr const char* kAnyOrigin = "*";

// The text after the first '?' of the target, or empty when there is none: "/chart?cht=qr&chl=a"
// gives "cht=qr&chl=a". The view points into state.target, so it lives only as long as the state.
std::string_view queryOf(const ConnectionState& state)
{
    const std::size_t mark = state.target.find('?');
    return mark == std::string::npos ? std::string_view{} : std::string_view(state.target).substr(mark + 1);
}

// Exact matches only, so "/chart/" or "/Chart" fall through to Other; only the create and read
// paths also take the other form of their trailing slash.
RequestPath pathOf(const char* url)
{
    if (std::strcmp(url, kChartPath) == 0)
        return RequestPath::Chart;
    if (std::strcmp(url, kHealthPath) == 0)
        return RequestPath::Health;
    if (std::strcmp(url, kMetricsPath) == 0)
        return RequestPath::Metrics;
    // goQR.me's own address ends in a slash; scripts written from memory often leave it out.
    if (std::strcmp(url, kCreateQrCodePath) == 0 || std::string_view(url) == "/v1/create-qr-code")
        return RequestPath::CreateQrCode;
    if (std::strcmp(url, kQuickChartPath) == 0)
        return RequestPath::QuickChartQr;
    const std::string_view path(url);
    // Any name under /page/ counts as the page here; whether such a file exists is decided in
    // beginRequest by findPageAsset.
    if (path == "/" || path.substr(0, kPageFolder.size()) == kPageFolder)
        return RequestPath::Page;
    // One trailing slash at most: "/v1/read-qr-code/" is one longer and ends in '/', while
    // "/v1/read-qr-code//" is two longer and falls to Other.
    if (path == kReadPath || (path.size() == kReadPath.size() + 1 && path.substr(0, kReadPath.size()) == kReadPath &&
                              path.back() == '/'))
        return RequestPath::Read;
    return RequestPath::Other;
}

// Keeps an answer to send once the rest of the request has been read.
bool answerLater(ConnectionState& state, unsigned status, std::string reason, const char* allow = nullptr)
{
    state.answer = {status, std::move(reason), allow};
    // True keeps the request going, so any body is read and dropped before the answer is queued on
    // the last call, and the connection can stay open.
    return true;
}

}  // namespace

RequestHandler::RequestHandler(ChartSource source, const Metrics& metrics, const std::atomic<bool>& closing,
                               ReadContext read, bool servesPage)
    : m_source(std::move(source)), m_metrics(metrics), m_closing(closing), m_read(read), m_servesPage(servesPage)
{
}

bool RequestHandler::handle(MHD_Connection* connection, const char* url, const char* method, const char* version,
                            const char* uploadData, std::size_t* uploadDataSize, ConnectionState& state) const
{
    if (!state.headersSeen) {
        state.headersSeen = true;
        return beginRequest(connection, url, method, version, state);
    }
    if (*uploadDataSize != 0) {
        // Pieces are kept only for a chart POST or an upload, and only until the total would pass
        // bodyLimit: with a limit of 16384, 16000 bytes kept and a piece of 500 arriving, 16500 is
        // over, so the body is emptied and later pieces are dropped.
        if ((state.collectsBody || state.collectsUpload) && !state.bodyTooLarge) {
            if (state.body.size() + *uploadDataSize > state.bodyLimit) {
                state.bodyTooLarge = true;
                state.body.clear();
            } else {
                state.body.append(uploadData, *uploadDataSize);
            }
            // The upload counter grows by every piece, even past the limit, because it is what the
            // rate watch given &state.uploadReceived in beginRead reads.
            if (state.collectsUpload)
                state.uploadReceived.fetch_add(*uploadDataSize, std::memory_order_relaxed);
        }
        *uploadDataSize = 0;
        return true;
    }
    // From here on this is the last call, with the whole body in; the oversize answers come first,
    // so a too-long body never reaches a chart or a reader.
    if (state.bodyTooLarge && state.collectsUpload) {
        return replyText(connection, state, MHD_HTTP_CONTENT_TOO_LARGE,
                         "upload longer than " + std::to_string(m_read.settings.maxBytes) + " bytes");
    }
    if (state.bodyTooLarge)
        return replyText(connection, state, MHD_HTTP_CONTENT_TOO_LARGE, kBodyTooLarge);
    // Status 0 means beginRequest decided nothing: a chart to draw or an upload to read.
    const ConnectionState::DecidedAnswer& answer = state.answer;
    if (answer.status == 0 && state.collectsUpload)
        return answerRead(connection, state);
    if (answer.status == MHD_HTTP_OK && answer.asset)
        return answerPage(connection, state, *answer.asset);
    // Both /healthz and /metrics store 200 with an empty reason in beginRequest; the path tells
    // them apart here.
    if (answer.status == MHD_HTTP_OK && state.path == RequestPath::Metrics) {
        return reply(connection, state, MHD_HTTP_OK, m_metrics.exposition(), kMetricsContentType,
                     {{MHD_HTTP_HEADER_CACHE_CONTROL, "no-store"}});
    }
    if (answer.status == MHD_HTTP_OK)
        return reply(connection, state, MHD_HTTP_OK, "ok", kTextContentType);
    if (answer.status == MHD_HTTP_NO_CONTENT) {
        // A preflight: a page may ask for charts from any origin, with any of the chart's methods
        // and the headers a form or a text body needs.
        return reply(connection, state, MHD_HTTP_NO_CONTENT, {}, nullptr,
                     {{MHD_HTTP_HEADER_ALLOW, answer.allow},
                      {MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN, kAnyOrigin},
                      {"Access-Control-Allow-Methods", answer.allow},
                      {"Access-Control-Allow-Headers", "Content-Type, If-None-Match"},
                      {"Access-Control-Max-Age", "86400"}});
    }
    // Any other decided answer (400, 404, 405 or 414), with Allow when one was stored.
    if (answer.status != 0) {
        if (answer.allow)
            return replyText(connection, state, answer.status, answer.reason, {{MHD_HTTP_HEADER_ALLOW, answer.allow}});
        return replyText(connection, state, answer.status, answer.reason);
    }
    // GET and HEAD of a chart path: the query holds all the parameters.
    if (!state.collectsBody)
        return answerChart(connection, state, queryOf(state));
    std::string parameters;
    // For a text body and the query "chs=150x150", parameters become "chl=", then the
    // percent-encoded body, then "&chs=150x150".
    if (state.bodyIsText) {
        // The body's chl comes first, so that it counts over one in the query.
        parameters = "chl=" + percentEncode(state.body) + "&";
        parameters += queryOf(state);
    } else {
        // A form body follows the query after a '&': the query "cht=qr" and the body "chl=a" give
        // "cht=qr&chl=a"; an empty body adds nothing.
        parameters = queryOf(state);
        if (!state.body.empty()) {
            parameters += '&';
            parameters += state.body;
        }
    }
    return answerChart(connection, state, parameters);
}

bool RequestHandler::beginRequest(MHD_Connection* connection, const char* url, const char* method,
                                  const char* version, ConnectionState& state) const
{
    // The method is kept to at most 32 characters in the state, but the request-line length below
    // counts all of it.
    state.method.assign(method, std::min<std::size_t>(std::strlen(method), 32));
    // Method, space, target, space, version: "GET", a 20-byte target and "HTTP/1.1" make 3 + 1 +
    // 20 + 1 + 8 = 33 bytes, checked against kMaxRequestLine (16384).
    const std::size_t requestLine = std::strlen(method) + 1 + state.target.size() + 1 + std::strlen(version);
    if (state.targetTooLong || requestLine > kMaxRequestLine)
        return answerLater(state, MHD_HTTP_URI_TOO_LONG, "request line longer than 16384 bytes");

    state.path = pathOf(url);
    // With the page off, / and /page/NAME get the same 404 as any unknown path.
    if (state.path == RequestPath::Page && !m_servesPage)
        state.path = RequestPath::Other;
    if (state.path == RequestPath::Other)
        return answerLater(state, MHD_HTTP_NOT_FOUND, kNotFound);
    const std::string_view verb(method);
    if (state.path == RequestPath::Page) {
        const PageAsset* asset = findPageAsset(url);
        if (!asset)
            return answerLater(state, MHD_HTTP_NOT_FOUND, "not found: no such file of the page; the page is at /");
        if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
            return answerLater(state, MHD_HTTP_METHOD_NOT_ALLOWED, std::string("method not allowed: use ") + kPageMethods,
                               kPageMethods);
        }
        // The asset is kept in the answer; the last call of handle sends it through answerPage.
        state.answer = {MHD_HTTP_OK, {}, nullptr, asset};
        return true;
    }
    if (state.path == RequestPath::Read)
        return beginRead(connection, verb, state);
    // /qr takes no body, so its Allow list leaves out POST; /chart and /v1/create-qr-code list
    // GET, HEAD, POST and OPTIONS.
    const bool chart = state.path == RequestPath::Chart || state.path == RequestPath::CreateQrCode ||
                       state.path == RequestPath::QuickChartQr;
    const bool takesBody = chart && state.path != RequestPath::QuickChartQr;
    const char* chartMethods = takesBody ? kChartMethods : kQuickChartMethods;
    // A preflight needs no further checks; the 204 with its CORS headers is built on the last
    // call.
    if (chart && verb == MHD_HTTP_METHOD_OPTIONS) {
        state.answer = {MHD_HTTP_NO_CONTENT, {}, chartMethods};
        return true;
    }
    const bool readOnly = verb == MHD_HTTP_METHOD_GET || verb == MHD_HTTP_METHOD_HEAD;
    // For example, POST /qr gives 405 with Allow "GET, HEAD, OPTIONS", and PUT or OPTIONS on
    // /healthz gives 405 with Allow "GET, HEAD".
    if (!readOnly && !(takesBody && verb == MHD_HTTP_METHOD_POST)) {
        const char* allowed = chart ? chartMethods : kReadMethods;
        return answerLater(state, MHD_HTTP_METHOD_NOT_ALLOWED, std::string("method not allowed: use ") + allowed,
                           allowed);
    }
    if (!chart)
        return answerLater(state, MHD_HTTP_OK, {});
    // GET or HEAD of a chart: nothing to decide yet; the last call draws from the query.
    if (readOnly)
        return true;

    // A POST: refuse a body that cannot be served before reading it.
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // Answering now, on the first call, makes the library close the connection instead of reading
    // a body that would be refused anyway. A declared length under the limit is still checked
    // piece by piece in handle, and a missing one relies on that check alone.
    if (length && declaresMoreThan(length, kMaxRequestBody))
        return replyText(connection, state, MHD_HTTP_CONTENT_TOO_LARGE, kBodyTooLarge);
    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    // A POST without Content-Type counts as a form.
    switch (type ? bodyKindOf(type) : BodyKind::Form) {
    case BodyKind::Form:
        break;
    case BodyKind::Utf8Text:
        // Only /chart takes the text to encode; /v1/create-qr-code takes forms only.
        if (state.path != RequestPath::Chart) {
            return replyText(connection, state, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                             "a POST body here must be application/x-www-form-urlencoded");
        }
        state.bodyIsText = true;
        break;
    case BodyKind::OtherText:
        return replyText(connection, state, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                         "a text/plain POST body must be UTF-8: leave out its charset or make it utf-8");
    case BodyKind::Other:
        return replyText(connection, state, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                         "a POST body must be application/x-www-form-urlencoded, or the text to encode as text/plain");
    }
    state.collectsBody = true;
    state.bodyLimit = kMaxRequestBody;
    return true;
}

bool RequestHandler::beginRead(MHD_Connection* connection, std::string_view verb, ConnectionState& state) const
{
    // With no pool, reading is off and every method on the read path gets 404.
    if (!m_read.pool)
        return answerLater(state, MHD_HTTP_NOT_FOUND, kReadingOff);
    // Uploads refused from their headers count as refused reads, with the time they took.
    const auto counted = [this, &state](ReadOutcome outcome) {
        if (m_read.metrics)
            m_read.metrics->countRead(outcome, std::chrono::steady_clock::now() - state.started);
    };
    std::string problem;
    // A fileurl field in the query is refused before the method is checked, so even a GET carrying
    // it gets 400 rather than 405; malformed fields are skipped.
    for (const FormField& field : decodeFormSkippingMalformed(queryOf(state), problem)) {
        if (field.name == "fileurl") {
            counted(ReadOutcome::Refused);
            return answerLater(state, MHD_HTTP_BAD_REQUEST, kFileUrlRefused);
        }
    }
    if (verb != MHD_HTTP_METHOD_POST) {
        return answerLater(state, MHD_HTTP_METHOD_NOT_ALLOWED,
                           "method not allowed: upload the picture by POST as multipart/form-data", "POST");
    }
    // Refused before the body is read: the connection closes rather than take in the upload.
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length && declaresMoreThan(length, m_read.settings.maxBytes)) {
        counted(ReadOutcome::Refused);
        return replyText(connection, state, MHD_HTTP_CONTENT_TOO_LARGE,
                         "upload longer than " + std::to_string(m_read.settings.maxBytes) + " bytes");
    }
    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    try {
        // A missing Content-Type is passed as an empty string; whatever multipartBoundary refuses
        // as UploadRefused becomes a 400 with its message and counts as a refused read.
        state.uploadBoundary = multipartBoundary(type ? type : "");
    } catch (const UploadRefused& error) {
        counted(ReadOutcome::Refused);
        return replyText(connection, state, MHD_HTTP_BAD_REQUEST, error.what());
    }
    // A place is taken only after every other check has passed, so no refusal in this method
    // leaves one held; holdsUpload and uploadClient tell the server which place to give back when
    // the request ends.
    if (m_read.slots) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        std::string client = clientKeyOf(info ? info->client_addr : nullptr);
        switch (m_read.slots->take(client)) {
        case UploadSlots::Taken::Yes:
            state.holdsUpload = true;
            state.uploadClient = std::move(client);
            break;
        // Both kinds of busy answer 503; replyWith adds a Retry-After of the read deadline in
        // seconds.
        case UploadSlots::Taken::AllBusy:
            counted(ReadOutcome::Busy);
            return replyText(connection, state, MHD_HTTP_SERVICE_UNAVAILABLE, "too many uploads at once, try again later");
        case UploadSlots::Taken::ClientBusy:
            counted(ReadOutcome::Busy);
            return replyText(connection, state, MHD_HTTP_SERVICE_UNAVAILABLE,
                             "too many uploads at once from your address (" +
                                 std::to_string(m_read.settings.maxUploadsPerClient) + "), try again later");
        }
    }
    state.collectsUpload = true;
    // From here handle collects the upload up to the read limit rather than kMaxRequestBody.
    state.bodyLimit = m_read.settings.maxBytes;
    if (length) {
        // The body comes in pieces: room for all of it at once, rather than doubling as it grows.
        std::size_t declared = 0;
        // Only a length that fits the limit and parses as a number is reserved; otherwise nothing
        // is reserved and the body grows as pieces arrive.
        if (!declaresMoreThan(length, m_read.settings.maxBytes) && std::sscanf(length, "%zu", &declared) == 1)
            state.body.reserve(declared);
    }
    if (m_read.deadlines) {
        m_read.deadlines->watchUpload(connection, &state.uploadReceived, m_read.settings.minUploadRate,
                                      m_read.settings.uploadGrace);
    }
    return true;
}

// The first call suspends the connection and hands the upload to the read pool, which resumes
// it with its answer in state.read; the call after that sends the answer.
bool RequestHandler::answerRead(MHD_Connection* connection, ConnectionState& state) const
{
    // Second call, after the job resumed the connection: the result is ready.
    if (state.read) {
        const ReadResult& read = *state.read;
        // A text answer goes through replyText, which adds the line break and the text
        // Content-Type; any other body keeps the reader's type and is marked no-store.
        if (read.isText || !read.contentType)
            return replyText(connection, state, read.status, read.body);
        return reply(connection, state, read.status, read.body, read.contentType,
                     {{MHD_HTTP_HEADER_CACHE_CONTROL, "no-store"}});
    }
    // Queued but not yet resumed: nothing to do until the job's answer is in.
    if (state.readQueued)
        return true;
    state.readQueued = true;
    if (m_read.deadlines)
        m_read.deadlines->uploadReceived(connection);
    // Reading time is measured from the end of the body; the same instant goes to readUpload.
    const auto bodyEnded = std::chrono::steady_clock::now();
    const ReadContext& context = m_read;
    // Suspending before submitting makes sure the job's resume comes after the suspend, even when
    // a reader takes the job at once.
    MHD_suspend_connection(connection);
    ConnectionState* request = &state;
    // The connection stays suspended, and its state alive, until the job resumes it.
    const auto job = [connection, request, &context, bodyEnded](ReadPool::Reader* reader) noexcept {
        try {
            // When the pool runs the job without a reader, the answer is the stopping message.
            if (!reader) {
                request->read = readerUnavailable("chartd is stopping, try again later");
            } else {
                const PictureReader read = [reader](std::string_view file, std::chrono::steady_clock::time_point deadline) {
                    return reader->read(file, deadline);
                };
                request->read = readUpload(request->body, request->uploadBoundary, queryOf(*request), context.settings,
                                           bodyEnded, read);
            }
        } catch (...) {
            // Any exception leaves a 503 text answer with an empty reason, counted as Busy, so the
            // count and the next call find state.read set.
            request->read.emplace();
            request->read->status = MHD_HTTP_SERVICE_UNAVAILABLE;
            request->read->isText = true;
            request->read->outcome = ReadOutcome::Busy;
        }
        if (context.metrics)
            context.metrics->countRead(request->read->outcome, std::chrono::steady_clock::now() - bodyEnded);
        // Resuming makes the library call handle again, which then takes the state.read branch
        // above.
        MHD_resume_connection(connection);
    };
    // When the pool refuses the job, the answer is set here and the connection is resumed at once;
    // the 503 goes out on the next call.
    if (!context.pool || !context.pool->submit(job)) {
        state.read = readerUnavailable(context.pool && context.pool->stopping() ? "chartd is stopping, try again later"
                                                                                 : "every reader is busy, try again later");
        if (context.metrics)
            context.metrics->countRead(ReadOutcome::Busy, std::chrono::steady_clock::now() - bodyEnded);
        MHD_resume_connection(connection);
    }
    return true;
}

bool RequestHandler::answerPage(MHD_Connection* connection, ConnectionState& state, const PageAsset& asset) const
{
    const char* acceptEncoding = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    // Gzip is sent only when the asset has a gzip body and the request's Accept-Encoding takes it;
    // the entity tag follows the encoding chosen.
    const bool gzip = !asset.gzipBody.empty() && acceptEncoding && acceptsGzip(acceptEncoding);
    // Copied so that the c_str pointers in the headers stay valid until the reply is queued.
    const std::string etag(gzip ? asset.gzipEtag : asset.etag);
    const char* ifNoneMatch = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    const bool unchanged = ifNoneMatch && ifNoneMatchNames(ifNoneMatch, etag);
    const std::string contentType(asset.contentType);
    std::vector<ResponseHeader> headers = {
        {MHD_HTTP_HEADER_ETAG, etag.c_str()},
        {MHD_HTTP_HEADER_CACHE_CONTROL, kPageCacheControl},
        {MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING},
        {"Content-Security-Policy", kPagePolicy},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    if (gzip)
        headers.push_back({MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip"});
    if (unchanged)
        return replyWith(connection, state, MHD_HTTP_NOT_MODIFIED, {}, nullptr, headers);
    return replyWith(connection, state, MHD_HTTP_OK, gzip ? asset.gzipBody : asset.body, contentType.c_str(), headers);
}

bool RequestHandler::answerChart(MHD_Connection* connection, ConnectionState& state, std::string_view parameters) const
{
    RenderedChart chart;
    try {
        // /chart goes straight to the chart source; the other two paths are translated into a
        // chart request first.
        if (state.path == RequestPath::Chart) {
            chart = m_source(parameters);
        } else {
            const TranslatedRequest request = state.path == RequestPath::CreateQrCode
                                                  ? translateGoqrRequest(parameters)
                                                  : translateQuickChartRequest(parameters);
            chart = drawTranslatedRequest(request, m_source);
        }
    } catch (const BadRequest& error) {
        return replyText(connection, state, MHD_HTTP_BAD_REQUEST, error.what(),
                         {{MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN, kAnyOrigin}});
    } catch (const std::bad_alloc&) {
        return replyText(connection, state, MHD_HTTP_SERVICE_UNAVAILABLE, "out of memory, try again later");
    } catch (const std::exception&) {
        return replyText(connection, state, MHD_HTTP_INTERNAL_SERVER_ERROR, "the chart could not be drawn");
    }
    const char* ifNoneMatch = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    // The entity tag is known only after drawing, so even a 304 renders the chart.
    if (ifNoneMatch && ifNoneMatchNames(ifNoneMatch, chart.etag)) {
        return reply(connection, state, MHD_HTTP_NOT_MODIFIED, {}, nullptr,
                     {{MHD_HTTP_HEADER_ETAG, chart.etag.c_str()},
                      {MHD_HTTP_HEADER_CACHE_CONTROL, kCacheControl},
                      {MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN, kAnyOrigin}});
    }
    return reply(connection, state, MHD_HTTP_OK, chart.body, chart.contentType,
                 {{MHD_HTTP_HEADER_ETAG, chart.etag.c_str()},
                  {MHD_HTTP_HEADER_CACHE_CONTROL, kCacheControl},
                  {MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN, kAnyOrigin}});
}

bool RequestHandler::replyWith(MHD_Connection* connection, ConnectionState& state, unsigned status,
                               std::string_view body, const char* contentType,
                               std::span<const ResponseHeader> headers) const
{
    // Every reply of this class passes here, which records that the request was answered.
    state.answered = true;
    // A HEAD answer counts as 0 body bytes, though the body is still handed to queueResponse.
    state.answerBytes = state.method == MHD_HTTP_METHOD_HEAD ? 0 : body.size();
    const bool close = m_closing.load(std::memory_order_relaxed);
    if (status != MHD_HTTP_SERVICE_UNAVAILABLE)
        return queueResponse(connection, status, body, contentType, headers, close);
    // Uploads are told to wait for the read deadline rounded up, so 2.3 seconds gives 3; charts
    // wait kChartRetrySeconds. The max turns a zero deadline into 1.
    const unsigned seconds = state.path == RequestPath::Read
                                 ? unsigned(std::chrono::ceil<std::chrono::seconds>(m_read.settings.deadline).count())
                                 : kChartRetrySeconds;
    const std::string retryAfter = std::to_string(std::max(1u, seconds));
    // The caller's headers are copied so that one can be added; retryAfter must stay alive until
    // queueResponse returns.
    std::vector<ResponseHeader> all(headers.begin(), headers.end());
    all.push_back({MHD_HTTP_HEADER_RETRY_AFTER, retryAfter.c_str()});
    return queueResponse(connection, status, body, contentType, std::span<const ResponseHeader>(all), close);
}

bool RequestHandler::replyText(MHD_Connection* connection, ConnectionState& state, unsigned status,
                               const std::string& reason, std::initializer_list<ResponseHeader> headers) const
{
    return reply(connection, state, status, textBody(reason), kTextContentType, headers);
}

}  // namespace chartd
