#include "NoPictureReason.h"

#include "ChartClient.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(NoPictureReason, NamesWhatHappenedAndWhere)
{
    struct Case {
        const char* name;
        InternetFailure failure;
        InternetTimeouts timeouts;
        std::string expected;
    };
    const std::string base = "http://127.0.0.1:8650";
    const std::string start = "No picture: the chart service at " + base + " ";
    const Case cases[] = {
        {"refused", InternetFailure::Refused, {}, start + "refused the connection"},
        {"unreachable", InternetFailure::Unreachable, {}, start + "could not be reached"},
        {"host name", InternetFailure::HostNotFound, {}, start + "could not be found (its host name does not resolve)"},
        {"no connection in time", InternetFailure::ConnectTimedOut, {}, start + "could not be connected to within 60 s"},
        {"no answer in time", InternetFailure::TimedOut, {}, start + "did not answer within 60 s"},
        {"short limit", InternetFailure::TimedOut, {60000ms, 1500ms}, start + "did not answer within 1.5 s"},
        {"proxy", InternetFailure::Proxy, {}, start + "could not be reached through the proxy"},
        {"closed", InternetFailure::NoAnswer, {}, start + "closed the connection without answering"},
        {"empty answer", InternetFailure::None, {}, start + "sent an empty answer"},
        {"anything else", InternetFailure::Other, {}, start + "could not be asked for it"},
        {"cancelled", InternetFailure::Cancelled, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadedResponse response;
        response.failure = c.failure;
        response.timeouts = c.timeouts;
        EXPECT_EQ(NoPictureReason(base, response), c.expected);
    }
}

TEST(NoPictureReason, NamesTheBaseAddressAsGiven)
{
    DownloadedResponse response;
    response.failure = InternetFailure::Refused;
    EXPECT_EQ(NoPictureReason("https://charts.example.org/qr", response),
              "No picture: the chart service at https://charts.example.org/qr refused the connection");
}

}  // namespace
