#include "ServiceRefusal.h"

#include "ChartClient.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

namespace {

std::optional<std::string> messageFor(unsigned long status, const std::string& contentType, const std::string& body)
{
    const DownloadedResponse response{status, contentType};
    return ServiceRefusalMessage(
        response, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

const std::string kPlain = "text/plain; charset=utf-8";

TEST(ServiceRefusalMessage, ShowsAOneLineReasonOfARefusal)
{
    struct Case {
        const char* name;
        unsigned long status;
        std::string contentType;
        std::string body;
        std::string reason;
    };
    const Case cases[] = {
        {"chartd's line", 400, kPlain, "missing or empty parameter chl (the text to encode)\n",
         "missing or empty parameter chl (the text to encode)"},
        {"a character named in UTF-8", 400, kPlain, "character U+1F44B (\xF0\x9F\x91\x8B) cannot be written in ISO-8859-1\n",
         "character U+1F44B (\xF0\x9F\x91\x8B) cannot be written in ISO-8859-1"},
        {"no line end", 400, kPlain, "too long", "too long"},
        {"carriage return and line feed", 422, kPlain, "too long\r\n", "too long"},
        {"server error", 503, kPlain, "overloaded, try again\n", "overloaded, try again"},
        {"no charset named", 400, "text/plain", "bad size\n", "bad size"},
        {"media type in capitals, charset quoted", 400, "Text/Plain;format=flowed; Charset=\"UTF-8\"", "bad\n", "bad"},
        {"US-ASCII", 400, "text/plain; charset=us-ascii", "bad\n", "bad"},
        {"exactly the longest reason", 400, kPlain, std::string(kMaxRefusalReasonBytes, 'r') + "\n",
         std::string(kMaxRefusalReasonBytes, 'r')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageFor(c.status, c.contentType, c.body), "The chart service refused the request: " + c.reason);
    }
}

TEST(ServiceRefusalMessage, GivesNothingForAnyOtherAnswer)
{
    struct Case {
        const char* name;
        unsigned long status;
        std::string contentType;
        std::string body;
    };
    const Case cases[] = {
        {"HTML error page", 500, "text/html", "<html><body>Internal Server Error</body></html>"},
        {"no content type", 400, "", "bad size\n"},
        {"octet stream", 400, "application/octet-stream", "bad size\n"},
        {"a media type that only starts like text/plain", 400, "text/plainish", "bad size\n"},
        {"text with a status of success", 200, kPlain, "bad size\n"},
        {"a redirection's status", 302, kPlain, "moved\n"},
        {"no status at all", 0, kPlain, "bad size\n"},
        {"another charset", 400, "text/plain; charset=iso-8859-1", "bad size\n"},
        {"empty body", 400, kPlain, ""},
        {"a line end alone", 400, kPlain, "\n"},
        {"spaces only", 400, kPlain, "   \n"},
        {"one byte past the longest reason", 400, kPlain, std::string(kMaxRefusalReasonBytes + 1, 'r') + "\n"},
        {"two lines", 400, kPlain, "first line\nsecond line\n"},
        {"two line ends", 400, kPlain, "reason\n\n"},
        {"a bare carriage return inside", 400, kPlain, "reason\rmore"},
        {"a tab", 400, kPlain, "reason\there"},
        {"a NUL byte", 400, kPlain, std::string("reason\0here", 11)},
        {"an escape sequence", 400, kPlain, "\x1b[2Jreason"},
        {"a C1 control", 400, kPlain, "reason \xC2\x85 here"},
        {"a line separator", 400, kPlain, "reason \xE2\x80\xA8 here"},
        {"ill-formed UTF-8", 400, kPlain, "reason \xFF here"},
        {"a PNG signature", 400, kPlain, std::string("\x89PNG\r\n\x1a\n", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageFor(c.status, c.contentType, c.body), std::nullopt);
    }
}

}  // namespace
