#pragma once

#include "ChartSource.h"
#include "ConnectionState.h"

#include <cstddef>
#include <string>
#include <string_view>

struct MHD_Connection;

namespace chartd {

// Longest request line (method, target and version) and longest POST body, in bytes.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024;
inline constexpr std::size_t kMaxRequestBody = 16 * 1024;

// Answers the chart service's requests: charts for GET, HEAD and POST /chart (a POST body holds
// either more parameters, as a form, or the text to encode, as UTF-8 text/plain), "ok" for GET
// and HEAD /healthz, and a one-line reason with the status for anything else (404, 405, 413, 414,
// 415, or what the chart source refuses: 400, 503, 500).
class RequestHandler {
public:
    explicit RequestHandler(ChartSource source);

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
    bool answerChart(MHD_Connection* connection, std::string_view parameters) const;

    ChartSource m_source;
};

}  // namespace chartd
