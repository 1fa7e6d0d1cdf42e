#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chartd {

// One request as the access log tells it.
struct AccessRecord {
    std::chrono::system_clock::time_point time;  // when the request ended
    std::string_view client;                     // the client's address; empty when unknown
    std::string_view method;                     // as sent; empty when unknown
    std::string_view target;                     // the request-target as sent: path and query
    std::string_view body;                       // a POST's body, or empty
    bool bodyIsText = false;                     // the body is the text to encode (text/plain), not a form
    std::optional<std::size_t> uploadBytes;      // an uploaded picture's size, shown as file=[N]
    std::optional<std::size_t> codesFound;       // the codes read from it, shown as codes=N
    unsigned status = 0;                         // the answer's HTTP status; 0: none was sent
    std::optional<std::size_t> bytes;            // body bytes of the answer; none when unknown
    std::chrono::microseconds took{0};           // from the request line to the end of the answer
};

// The access log line for a request, without its line break. Eight fields, separated by one
// space, none of them empty ("-" stands for a missing one):
//   time (UTC, RFC 3339 with milliseconds) client method path parameters status bytes microseconds
//   2025-05-20T09:30:00.123Z 127.0.0.1 GET /chart cht=qr&chs=150x150&chl=[60] 200 474 83
// parameters: the query's, then the POST body's, joined by '&'; a text/plain body is the text to
// encode and shows as chl. The chart's own settings (cht, chs, chld, chma, choe, chof, chf, chco,
// and those of the other APIs' paths: size, charset-source, charset-target, ecc, color, bgcolor,
// margin, qzone, format, ecLevel, dark, light) keep their values as sent; chl (data and text on
// the other paths) and every other parameter give only the length of their decoded value
// in brackets, so the text to encode, or anything else a client may have put in a parameter,
// never reaches the log.
// Whatever comes from the client is written byte for byte except bytes outside printable ASCII,
// the space, '"' and '\', which become \xHH: a line break or an escape sequence in a request can
// neither start a forged line nor reach a terminal. Long paths (over 200 bytes), values (over 64
// bytes) and parameter lists (over 32 parameters) are cut, ending in "...".
// An upload to read shows as file=[BYTES] and, once read, codes=N (how many codes it held, never
// their texts), after the query's parameters.
std::string accessLogLine(const AccessRecord& record);

}  // namespace chartd
