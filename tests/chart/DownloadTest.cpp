#include "ChartClient.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ChartRequest.h"
#include "Exception.h"
#include "Internet.h"
#include "DownloadTesting.h"
#include "LoopbackHttpServer.h"
#include "TMemoryStream.h"

using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::patterned;
using testsupport::ScopedTimeouts;
using testsupport::RefusingPort;
using testsupport::Reply;
using testsupport::Request;

namespace {

const auto* const kDirectConnections = ::testing::AddGlobalTestEnvironment(new testsupport::DirectConnections);

std::string contents(const TMemoryStream& s)
{
    return {reinterpret_cast<const char*>(s.Bytes().data()), s.Size()};
}

// Sets or removes an environment variable for one scope and puts the earlier value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_previous = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_previous)
            ::setenv(m_name, m_previous->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

TEST(DownloadToStream, StoresWhateverBodyTheServerSends)
{
    const std::string big = patterned(3 * 1024 * 1024 + 5);
    LoopbackHttpServer server([&](const Request& r) {
        if (r.target == "/small")
            return Reply::ok("\x89PNG small body", "image/png");
        if (r.target == "/big")
            return Reply::ok(big, "image/png");
        if (r.target == "/error")
            return Reply::withStatus(500, "<html><body>Internal error</body></html>");
        if (r.target == "/moved")
            return Reply::redirect("/small");
        return Reply::ok({});
    });
    struct Case {
        const char* name;
        std::string path;
        std::string body;
    };
    const Case cases[] = {
        {"small body", "/small", "\x89PNG small body"},
        // Three times the read buffer: stored whole and in order across several reads.
        {"body larger than the read buffer", "/big", big},
        {"error page", "/error", "<html><body>Internal error</body></html>"},
        {"redirection", "/moved", "\x89PNG small body"},
        {"empty body", "/empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream target;
        DownloadToStream(server.url(c.path), target);
        EXPECT_TRUE(contents(target) == c.body) << "got " << target.Size() << " bytes";
    }
}

TEST(DownloadToStream, WritesFromTheStartWithoutCuttingOff)
{
    LoopbackHttpServer server([](const Request&) { return Reply::ok("ab"); });
    TMemoryStream target;
    target.Write("XYZ", 3);
    DownloadToStream(server.url("/"), target);
    EXPECT_EQ(contents(target), "abZ");
    EXPECT_EQ(target.Position(), 2u);
}

TEST(DownloadToStream, AsksTheServerItselfWithoutAnAgentName)
{
    LoopbackHttpServer server;
    TMemoryStream target;
    DownloadToStream(server.url("/chart?chl=x"), target);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/chart?chl=x");
    EXPECT_EQ(requests[0].headers.at("cache-control"), "no-cache");
    EXPECT_EQ(requests[0].headers.at("pragma"), "no-cache");
    EXPECT_EQ(requests[0].headers.count("user-agent"), 0u);
}

TEST(DownloadToStream, NetworkFailuresLeaveTheStreamEmptyWithoutAnError)
{
    const ScopedTimeouts timeouts({2000ms, 300ms});
    const RefusingPort refusing;
    LoopbackHttpServer server([](const Request&) { return Reply::hang(); });
    struct Case {
        const char* name;
        std::string url;
        InternetFailure failure;  // what the response tells
    };
    const Case cases[] = {
        {"refused connection", refusing.baseUrl() + "/chart?chl=x", InternetFailure::Refused},
        {"unresolvable host", "http://glyphon-chart.invalid/chart?chl=x", InternetFailure::HostNotFound},
        {"server that never answers", server.url("/chart?chl=x"), InternetFailure::TimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream target;
        DownloadedResponse response;
        EXPECT_NO_THROW(DownloadToStream(c.url, target, &response));
        EXPECT_EQ(target.Size(), 0u);
        EXPECT_EQ(static_cast<int>(response.failure), static_cast<int>(c.failure));
        EXPECT_EQ(response.timeouts.idle, 300ms);
    }
}

TEST(DownloadToStream, ShortenedTimeLimitsEndASilentServerSoon)
{
    const ScopedTimeouts timeouts({1000ms, 250ms});
    LoopbackHttpServer server([](const Request&) { return Reply::hang(); });
    TMemoryStream target;
    const auto start = std::chrono::steady_clock::now();
    DownloadToStream(server.url("/"), target);
    // Far below the default minute without data, which would otherwise apply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(target.Size(), 0u);
}

TEST(DownloadToStream, ServerClosingHalfwayKeepsTheBytesSoFar)
{
    const std::string body = patterned(200000);
    LoopbackHttpServer server([&](const Request&) { return Reply::truncated(body, 123456); });
    TMemoryStream target;
    DownloadedResponse response;
    EXPECT_NO_THROW(DownloadToStream(server.url("/"), target, &response));
    EXPECT_TRUE(contents(target) == body.substr(0, 123456)) << "got " << target.Size() << " bytes";
    EXPECT_EQ(response.status, 200u);
    EXPECT_NE(static_cast<int>(response.failure), static_cast<int>(InternetFailure::None));
}

TEST(DownloadToStream, GoesThroughTheProxyTheEnvironmentNames)
{
    LoopbackHttpServer proxy([](const Request&) { return Reply::ok("from the proxy"); });
    const ScopedEnv httpProxy("http_proxy", proxy.baseUrl().c_str());
    const ScopedEnv noProxy("no_proxy", nullptr);
    const ScopedEnv noProxyUpper("NO_PROXY", nullptr);

    // The host does not resolve, so only the proxy can have answered.
    const std::string url = "http://chart.glyphon.invalid/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=a+b%26c";
    TMemoryStream target;
    DownloadToStream(url, target);
    EXPECT_EQ(contents(target), "from the proxy");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, url);
    EXPECT_EQ(requests[0].headers.at("host"), "chart.glyphon.invalid");
}

TEST(DownloadToStream, LoopbackHostsNeverGoThroughTheProxy)
{
    // Answers every request it is asked to forward, so its body shows that it was used.
    LoopbackHttpServer proxy([](const Request&) { return Reply::ok("from the proxy"); });
    LoopbackHttpServer service([](const Request& r) {
        if (r.target == "/elsewhere")
            return Reply::redirect("http://chart.glyphon.invalid/chart");
        return Reply::ok("from the service", "image/png");
    });
    const RefusingPort closed;
    const std::string servicePort = std::to_string(service.port());
    // Nothing listens there: reached directly, these hosts give an empty body.
    const std::string nobodyPort = std::to_string(closed.port());

    struct Case {
        const char* name;
        const char* variable;  // the proxy variable set; the others are removed
        bool closedProxy;      // the proxy named refuses connections; otherwise it answers
        const char* noProxy;   // no_proxy's value; null: not set
        std::string url;
        std::string body;
        bool proxyAsked;
    };
    const Case cases[] = {
        {"http_proxy at a closed port", "http_proxy", true, nullptr, service.url("/chart"), "from the service", false},
        {"all_proxy at a closed port", "all_proxy", true, nullptr, service.url("/chart"), "from the service", false},
        {"ALL_PROXY at a closed port", "ALL_PROXY", true, nullptr, service.url("/chart"), "from the service", false},
        {"localhost", "http_proxy", true, nullptr, "http://localhost:" + servicePort + "/chart", "from the service", false},
        {"no_proxy naming other hosts", "http_proxy", true, "example.org,.corp.example", service.url("/chart"),
         "from the service", false},
        {"elsewhere in 127.0.0.0/8", "http_proxy", false, nullptr, "http://127.3.4.5:" + nobodyPort + "/chart", "", false},
        {"127.1", "http_proxy", false, nullptr, "http://127.1:" + nobodyPort + "/chart", "", false},
        {"::1 in brackets", "http_proxy", false, nullptr, "http://[::1]:" + nobodyPort + "/chart", "", false},
        {"localhost with a trailing dot", "http_proxy", false, nullptr, "http://LocalHost.:" + nobodyPort + "/chart", "",
         false},
        {"a name under localhost", "http_proxy", false, nullptr, "http://chart.localhost:" + nobodyPort + "/chart", "",
         false},
        {"another host", "http_proxy", false, nullptr, "http://chart.glyphon.invalid/chart", "from the proxy", true},
        {"a name that only starts like localhost", "http_proxy", false, nullptr,
         "http://localhost.glyphon.invalid/chart", "from the proxy", true},
        {"redirected from loopback to another host", "http_proxy", false, nullptr, service.url("/elsewhere"),
         "from the proxy", true},
        {"another host that no_proxy names", "http_proxy", false, "glyphon.invalid", "http://chart.glyphon.invalid/chart",
         "", false},
        {"no_proxy *", "all_proxy", false, "*", "http://chart.glyphon.invalid/chart", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedEnv> variables[6];
        int next = 0;
        for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY", "HTTP_PROXY"}) {
            const std::string value = c.closedProxy ? closed.baseUrl() : proxy.baseUrl();
            variables[next++].emplace(name, std::string_view(name) == c.variable ? value.c_str() : nullptr);
        }
        variables[next++].emplace("no_proxy", c.noProxy);
        variables[next++].emplace("NO_PROXY", nullptr);
        const std::size_t proxyRequestsBefore = proxy.requests().size();

        TMemoryStream target;
        DownloadToStream(c.url, target);
        EXPECT_EQ(contents(target), c.body);
        EXPECT_EQ(proxy.requests().size() > proxyRequestsBefore, c.proxyAsked);
    }
}

TEST(DownloadToStream, TellsTheStatusAndContentTypeOfTheBodyStored)
{
    LoopbackHttpServer server([](const Request& r) {
        if (r.target == "/moved")
            return Reply::redirect("/refused");
        return Reply::withStatus(400, "missing parameter chl\n", "text/plain; charset=utf-8");
    });
    const RefusingPort refusing;
    struct Case {
        const char* name;
        std::string url;
        DownloadedResponse expected;
    };
    const Case cases[] = {
        {"refusal", server.url("/refused"), {400, "text/plain; charset=utf-8"}},
        {"refusal after a redirection", server.url("/moved"), {400, "text/plain; charset=utf-8"}},
        {"no connection: left as it was", refusing.baseUrl() + "/chart", {999, "as it was"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream target;
        DownloadedResponse response{999, "as it was"};
        DownloadToStream(c.url, target, &response);
        EXPECT_EQ(response.status, c.expected.status);
        EXPECT_EQ(response.contentType, c.expected.contentType);
    }

    // FetchQRImage hands the same record on.
    const std::string previous = ChartServiceBase();
    SetChartServiceBase(server.baseUrl());
    TMemoryStream target;
    DownloadedResponse response;
    FetchQRImage(150, 150, 0, u"1", u"UTF-8", u"x", target, &response);
    SetChartServiceBase(previous);
    EXPECT_EQ(response.status, 400u);
    EXPECT_EQ(contents(target), "missing parameter chl\n");
}

TEST(DownloadToStream, BodyPastTheBoundIsOutOfMemoryAndClosesEverything)
{
    LoopbackHttpServer server([](const Request&) { return Reply::endless(); });
    TMemoryStream target;
    try {
        DownloadToStream(server.url("/"), target);
        FAIL() << "an endless body was accepted";
    } catch (const EOutOfMemory& e) {
        EXPECT_EQ(e.message(), "Out of memory");
    }
    EXPECT_LE(target.Size(), kMaxBodyBytes);
    // The connection is gone once the error has left: the server sees its client hang up.
    EXPECT_TRUE(server.waitForNoOpenConnections(10s));
    EXPECT_EQ(server.acceptedConnections(), 1u);
}

TEST(FetchQRImage, AsksTheChartServiceForTheComposedAddress)
{
    LoopbackHttpServer server([](const Request&) { return Reply::ok("picture bytes", "image/png"); });
    const std::string previous = ChartServiceBase();
    SetChartServiceBase(server.baseUrl());
    TMemoryStream target;
    FetchQRImage(150, 150, 0, u"1", u"UTF-8", u"hello \u00e9\r\n", target);
    SetChartServiceBase(previous);

    EXPECT_EQ(contents(target), "picture bytes");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=hello+%C3%A9%0D%0A");
}

}  // namespace
