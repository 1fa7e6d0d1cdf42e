#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chartd::test {

struct HttpRequest {
    HttpRequest(std::string method_, std::string url_, std::string body_ = {}, std::vector<std::string> headers_ = {})
        : method(std::move(method_)), url(std::move(url_)), body(std::move(body_)), headers(std::move(headers_))
    {
    }

    std::string method;                    // GET, HEAD, POST or any other verb
    std::string url;
    std::string body;                      // sent for POST (and any verb with a body)
    std::vector<std::string> headers;      // "Name: value"
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent by the server

    // The first header of that name (any letter case); empty when missing.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// Performs one request with libcurl, without proxies, on a fresh connection. Throws
// std::runtime_error when no HTTP answer comes back.
HttpResponse perform(const HttpRequest& request);

// "http://127.0.0.1:<port>"
std::string localUrl(unsigned port);

// Percent-encodes every byte except letters and digits.
std::string percentEncode(std::string_view bytes);

}  // namespace chartd::test
