/*
 * Builds a libmicrohttpd response from a copy of the body, adds Content-Type, the extra headers
 * and, when asked, Connection: close, then queues it on the connection. A unique_ptr holds the
 * response, so it is destroyed on every return, queued or not.
 */
#include "chartd/http/Responses.h"

#include <microhttpd.h>

#include <memory>

namespace chartd {
namespace {

struct ResponseFree {
    void operator()(MHD_Response* response) const noexcept { MHD_destroy_response(response); }
};
using ResponsePtr = std::unique_ptr<MHD_Response, ResponseFree>;

}  // namespace

bool queueResponse(MHD_Connection* connection, unsigned status, std::string_view body, const char* contentType,
                   std::span<const ResponseHeader> headers, bool closeConnection)
{
    // MHD_RESPMEM_MUST_COPY makes the library copy the body, so the caller's view may end once
    // this returns.
    ResponsePtr response(
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY));
    if (!response)
        return false;
    if (contentType && MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType) != MHD_YES)
        return false;
    for (const ResponseHeader& header : headers) {
        if (MHD_add_response_header(response.get(), header.name, header.value) != MHD_YES)
            return false;
    }
    if (closeConnection && MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close") != MHD_YES)
        return false;
    return MHD_queue_response(connection, status, response.get()) == MHD_YES;
}

std::string textBody(const std::string& reason)
{
    return reason + "\n";
}

}  // namespace chartd
