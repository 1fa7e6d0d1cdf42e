#pragma once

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
    };

    std::string target;          // the request-target as it came on the request line
    bool targetTooLong = false;  // longer than kMaxRequestLine: target left empty
    bool headersSeen = false;
    bool collectsBody = false;   // a POST to /chart: its body holds parameters
    bool bodyIsText = false;     // that body is the text to encode (text/plain), not parameters
    std::string body;            // that body, up to kMaxRequestBody bytes
    bool bodyTooLarge = false;
    DecidedAnswer answer;

    void reset()
    {
        body.clear();
        targetTooLong = headersSeen = collectsBody = bodyIsText = bodyTooLarge = false;
        answer = {};
    }
};

}  // namespace chartd
