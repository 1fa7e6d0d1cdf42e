#pragma once

#include <initializer_list>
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
bool queueResponse(MHD_Connection* connection, unsigned status, std::string_view body, const char* contentType,
                   std::initializer_list<ResponseHeader> headers = {});

// status with reason and a line break as UTF-8 plain text, and the extra headers.
bool queueText(MHD_Connection* connection, unsigned status, const std::string& reason,
               std::initializer_list<ResponseHeader> headers = {});

}  // namespace chartd
