#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

struct MHD_Connection;

namespace chartd {

// Answers queued on a libmicrohttpd connection. Each returns whether the answer was queued; when
// it was not, the caller returns MHD_NO and the library closes the connection.

struct ResponseHeader {
    const char* name;
    const char* value;
};

// status with a copy of body, Content-Type contentType (none when null) and the extra headers.
// closeConnection adds "Connection: close": the library then closes the connection once the
// answer is sent, instead of keeping it for another request.
bool queueResponse(MHD_Connection* connection, unsigned status, std::string_view body, const char* contentType,
                   std::span<const ResponseHeader> headers, bool closeConnection = false);
inline bool queueResponse(MHD_Connection* connection, unsigned status, std::string_view body, const char* contentType,
                          std::initializer_list<ResponseHeader> headers = {}, bool closeConnection = false)
{
    return queueResponse(connection, status, body, contentType, std::span(headers.begin(), headers.size()),
                         closeConnection);
}

// The body of a one-line answer as plain text: reason and a line break.
std::string textBody(const std::string& reason);

// The Content-Type of such an answer.
inline constexpr const char* kTextContentType = "text/plain; charset=utf-8";

}  // namespace chartd
