#pragma once

#include "chartd/http/UploadReading.h"
#include "chartd/ops/Metrics.h"
#include "chartd/web/PageAssets.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace chartd {

// What the server keeps about one connection while a request comes in; reset for each request
// the connection carries.
struct ConnectionState {
    // An answer decided from the request line and headers alone, sent once the whole request is in.
    struct DecidedAnswer {
        unsigned status = 0;          // 0: none decided
        std::string reason;
        const char* allow = nullptr;  // the Allow header, for 405
        const PageAsset* asset = nullptr;  // a file of the page, for 200
    };

    std::string target;          // the request-target as it came on the request line
    bool targetTooLong = false;  // longer than kMaxRequestLine: target left empty
    bool headersSeen = false;
    bool collectsBody = false;   // a POST to /chart: its body holds parameters
    bool bodyIsText = false;     // that body is the text to encode (text/plain), not parameters
    std::string body;            // that body, up to bodyLimit bytes
    std::size_t bodyLimit = 0;
    bool bodyTooLarge = false;
    // A POST to the read command: its body is an upload, read in the read pool while the
    // connection is suspended; the pool leaves its answer in `read`.
    bool collectsUpload = false;
    bool holdsUpload = false;    // holds a place in the uploads at once, until the request ends
    std::string uploadClient;    // whom that place counts for (clientKeyOf)
    std::atomic<std::size_t> uploadReceived{0};  // the upload's body bytes so far
    std::string uploadBoundary;
    bool readQueued = false;
    std::optional<ReadResult> read;
    DecidedAnswer answer;

    // For the metrics and the access log.
    std::chrono::steady_clock::time_point started;  // when the request line came in
    RequestPath path = RequestPath::Other;          // the handler it reached
    std::string method;                             // as sent, once the request handler saw it
    bool answered = false;                          // the request handler queued an answer
    std::size_t answerBytes = 0;                    // that answer's body as sent (none for HEAD)

    // From the request line to the end of its answer: read by the thread that closes idle
    // connections when the server stops.
    std::atomic<bool> inRequest{false};

    void reset()
    {
        body.clear();
        bodyLimit = 0;
        targetTooLong = headersSeen = collectsBody = bodyIsText = bodyTooLarge = answered = false;
        collectsUpload = readQueued = false;
        uploadReceived.store(0, std::memory_order_relaxed);
        uploadBoundary.clear();
        read.reset();
        answer = {};
        path = RequestPath::Other;
        method.clear();
        answerBytes = 0;
    }
};

}  // namespace chartd
