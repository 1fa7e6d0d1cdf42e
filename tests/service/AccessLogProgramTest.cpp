// chartd --access-log: a line on standard error for each request, good or bad, in the documented
// fields, with the text to encode only as a length, and no way for a client to forge a line.
#include "HttpClient.h"
#include "RawConnection.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>

namespace {

using namespace std::chrono_literals;
using load::RawConnection;
using service::ServiceProcess;

const std::string kSecret = "WIFI:S:home;T:WPA;P:correct-horse-battery;;";

struct LoggedRequest {
    const char* name;
    std::string request;   // as sent on the wire
    int status;
    std::string fields;    // what the line says from the method to the status
};

std::vector<LoggedRequest> loggedRequests()
{
    const std::string secret = chartd::test::percentEncode(kSecret);
    const std::string body = "cht=qr&chs=100x100&chl=" + secret;
    const std::string length = std::to_string(kSecret.size());
    return {
        {"a chart", "GET /chart?cht=qr&chs=150x150&chld=M%7C2&chl=" + secret + " HTTP/1.1\r\nHost: x\r\n\r\n", 200,
         "GET /chart cht=qr&chs=150x150&chld=M%7C2&chl=[" + length + "] 200"},
        {"a chart too small for its text", "GET /chart?cht=qr&chs=20x20&chl=" + secret + " HTTP/1.1\r\nHost: x\r\n\r\n",
         400, "GET /chart cht=qr&chs=20x20&chl=[" + length + "] 400"},
        {"a POST", "POST /chart HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
         200, "POST /chart cht=qr&chs=100x100&chl=[" + length + "] 200"},
        {"a forged line in the path", "GET /x%0A2099-01-01T00:00:00.000Z\x1b[2J HTTP/1.1\r\nHost: x\r\n\r\n", 404,
         "GET /x%0A2099-01-01T00:00:00.000Z\\x1B[2J - 404"},
        {"HEAD", "HEAD /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 200, "HEAD /healthz - 200"},
    };
}

TEST(AccessLogProgram, ALineForEachRequestWithoutTheText)
{
    ServiceProcess chartd({CHARTD_PROGRAM, "--listen", "127.0.0.1:0", "--access-log"});
    const auto ready = chartd.waitForOutputLine(" listening on ", 10s);
    ASSERT_TRUE(ready) << chartd.errors();
    const std::uint16_t port = service::listeningPort(*ready);

    static const std::regex kLine(
        R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) 127\.0\.0\.1 (\S+ \S+ \S+ \d{3}) (\d+) (\d+)$)");
    for (const LoggedRequest& c : loggedRequests()) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port);
        const bool head = c.request.rfind("HEAD", 0) == 0;
        ASSERT_TRUE(connection.send(c.request));
        const auto response = connection.readResponse(10s, head);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);

        const auto line = chartd.waitForErrorLine(" 127.0.0.1 ", 10s);
        ASSERT_TRUE(line) << chartd.errors();
        std::smatch fields;
        ASSERT_TRUE(std::regex_match(*line, fields, kLine)) << *line;
        EXPECT_EQ(fields[2].str(), c.fields);
        EXPECT_EQ(fields[3].str(), std::to_string(head ? 0 : response->body.size())) << "bytes sent";
    }

    chartd.signal(SIGTERM);
    EXPECT_EQ(chartd.waitForExit(10s), 0);
    EXPECT_EQ(chartd.errors().find("correct-horse"), std::string::npos) << chartd.errors();
    EXPECT_EQ(chartd.errors().find("WIFI"), std::string::npos) << chartd.errors();
    EXPECT_EQ(chartd.errors().find("\n2099"), std::string::npos) << "a client forged a line";
    EXPECT_EQ(chartd.errors().find('\x1b'), std::string::npos) << "an escape sequence reached the log";
}

}  // namespace
