#pragma once

#include "chartd/http/ChartSource.h"
#include "chartd/http/ConnectionState.h"
#include "chartd/http/Responses.h"
#include "chartd/http/UploadReading.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

struct MHD_Connection;

namespace chartd {

class Metrics;
class ReadPool;
class RequestDeadlines;
class UploadSlots;

// What the read command needs: the pool that reads uploads, the metrics that count reads, the
// limits, the places for uploads and the watch on their rate. Each must outlive the handler;
// without a pool, reading is off (404), without slots or deadlines uploads are not capped or
// watched.
struct ReadContext {
    ReadPool* pool = nullptr;
    Metrics* metrics = nullptr;
    ReadSettings settings;
    // Uploads being received or read now; a request that took a place has
    // ConnectionState::holdsUpload set, and the server gives it back when the request ends.
    UploadSlots* slots = nullptr;
    RequestDeadlines* deadlines = nullptr;
};

// Longest request line (method, target and version) and longest POST body, in bytes.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024;
inline constexpr std::size_t kMaxRequestBody = 16 * 1024;

// Answers the chart service's requests: charts for GET, HEAD and POST /chart (a POST body holds
// either more parameters, as a form, or the text to encode, as UTF-8 text/plain), for GET, HEAD and
// POST (a form) /v1/create-qr-code/ (also without the slash) and for GET and HEAD /qr, those two
// translated onto the chart request (translateGoqrRequest, translateQuickChartRequest); 204 with
// the CORS headers for OPTIONS on those three paths; "ok" for GET and HEAD /healthz, the metrics
// for GET and HEAD /metrics, the page for browsers for GET and HEAD / and its files at /page/NAME
// (with a strict Content-Security-Policy, nosniff, no referrer, and entity tags: 304 for a
// matching If-None-Match), the texts of the QR codes in a picture uploaded by POST to
// /v1/read-qr-code/ (read in the read pool while its connection is suspended: libmicrohttpd's
// daemon must allow suspending), and a one-line reason with the status for anything else (404,
// 405, 413, 414, 415, or what the chart source refuses: 400, 503, 500). Chart answers and their
// 400s carry Access-Control-Allow-Origin: *; every 503 carries Retry-After.
// Notes in the connection's state which handler a request reached, its method, and the length of
// the answer's body as sent.
class RequestHandler {
public:
    // metrics: what /metrics shows. closing: while it is true, every answer carries
    // "Connection: close", so that each connection closes after its answer (the server is
    // stopping). Both must outlive the handler.
    // servesPage: GET and HEAD of / and /page/NAME answer the page for browsers; otherwise 404.
    RequestHandler(ChartSource source, const Metrics& metrics, const std::atomic<bool>& closing,
                   ReadContext read = {}, bool servesPage = true);

    // One call of libmicrohttpd's access handler for a request on `connection`: once the headers
    // are in, then once per piece of body (*uploadDataSize bytes at uploadData, all consumed),
    // then once more with nothing left. Answering only on that last call keeps the connection
    // alive; an answer queued earlier makes the library close it, which suits only refused
    // bodies. Returns false when an answer could not be queued: the library then closes the
    // connection.
    bool handle(MHD_Connection* connection, const char* url, const char* method, const char* version,
                const char* uploadData, std::size_t* uploadDataSize, ConnectionState& state) const;

private:
    bool beginRequest(MHD_Connection* connection, const char* url, const char* method, const char* version,
                      ConnectionState& state) const;
    bool answerChart(MHD_Connection* connection, ConnectionState& state, std::string_view parameters) const;
    bool beginRead(MHD_Connection* connection, std::string_view verb, ConnectionState& state) const;
    bool answerRead(MHD_Connection* connection, ConnectionState& state) const;
    bool answerPage(MHD_Connection* connection, ConnectionState& state, const PageAsset& asset) const;
    bool reply(MHD_Connection* connection, ConnectionState& state, unsigned status, std::string_view body,
               const char* contentType, std::initializer_list<ResponseHeader> headers = {}) const
    {
        return replyWith(connection, state, status, body, contentType, std::span(headers.begin(), headers.size()));
    }
    bool replyWith(MHD_Connection* connection, ConnectionState& state, unsigned status, std::string_view body,
                   const char* contentType, std::span<const ResponseHeader> headers) const;
    bool replyText(MHD_Connection* connection, ConnectionState& state, unsigned status, const std::string& reason,
                   std::initializer_list<ResponseHeader> headers = {}) const;

    ChartSource m_source;
    const Metrics& m_metrics;
    const std::atomic<bool>& m_closing;
    ReadContext m_read;
    bool m_servesPage;
};

}  // namespace chartd
