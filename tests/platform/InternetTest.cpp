#include "Internet.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DownloadTesting.h"
#include "LoopbackHttpServer.h"

using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::patterned;
using testsupport::ScopedTimeouts;
using testsupport::RefusingPort;
using testsupport::Reply;
using testsupport::Request;

namespace {

const auto* const kDirectConnections = ::testing::AddGlobalTestEnvironment(new testsupport::DirectConnections);

// Reads until the body ends or fails; returns the bytes and, through ok, whether it ended well.
std::string readRest(InternetResponse& url, bool* ok = nullptr, std::size_t capacity = 65536)
{
    std::string body;
    std::vector<char> buffer(capacity);
    for (;;) {
        std::size_t received = 0;
        const bool good = url.Read(buffer.data(), buffer.size(), &received);
        if (!good || received == 0) {
            if (ok)
                *ok = good;
            return body;
        }
        body.append(buffer.data(), received);
    }
}

std::unique_ptr<InternetResponse> open(const std::string& url, const std::string& agent = "")
{
    auto session = InternetSession::Open(agent);
    if (!session)
        return nullptr;
    return session->OpenUrl(url);
}

TEST(Internet, BytesAreDeliveredAsTheyArriveNotAfterTheWholeBody)
{
    const std::string body = patterned(300000);
    LoopbackHttpServer server([&](const Request&) { return Reply::ok(body).pausingAfter(100000); });
    auto url = open(server.url("/q"));
    ASSERT_TRUE(url);

    // The server holds back everything after the first 100000 bytes until released, so these
    // reads can only return if bytes are handed over while the body is still coming.
    std::string first;
    std::vector<char> buffer(1024 * 1024);
    while (first.size() < 100000) {
        std::size_t received = 0;
        ASSERT_TRUE(url->Read(buffer.data(), buffer.size(), &received));
        ASSERT_GT(received, 0u);
        first.append(buffer.data(), received);
    }
    EXPECT_EQ(first, body.substr(0, 100000));

    server.release();
    bool ok = false;
    EXPECT_EQ(first + readRest(*url, &ok), body);
    EXPECT_TRUE(ok);
}

TEST(Internet, ABodyLargerThanTheBufferTakesSeveralReadsEachWithinCapacity)
{
    constexpr std::size_t kCapacity = 1024 * 1024;
    const std::string body = patterned(3 * 1024 * 1024 + 17);
    LoopbackHttpServer server([&](const Request&) { return Reply::ok(body); });
    auto url = open(server.url("/big"));
    ASSERT_TRUE(url);

    std::vector<char> buffer(kCapacity);
    std::string received;
    int reads = 0;
    for (;;) {
        std::size_t n = 0;
        ASSERT_TRUE(url->Read(buffer.data(), buffer.size(), &n));
        if (n == 0)
            break;
        ++reads;
        EXPECT_LE(n, kCapacity);
        received.append(buffer.data(), n);
    }
    EXPECT_GE(reads, 4);
    EXPECT_EQ(received, body);
}

TEST(Internet, OpeningReturnsOnceTheResponseHasBegun)
{
    LoopbackHttpServer server([](const Request&) { return Reply::ok("held back").pausingAfter(0); });
    // Only the status line and headers have been sent when this returns.
    auto url = open(server.url("/q"));
    ASSERT_TRUE(url);
    server.release();
    EXPECT_EQ(readRest(*url), "held back");
}

TEST(Internet, RedirectionsAreFollowedUpToALimit)
{
    LoopbackHttpServer server([](const Request& r) {
        if (r.target == "/start")
            return Reply::redirect("/next", 302);
        if (r.target == "/next")
            return Reply::redirect("/final", 301);
        if (r.target == "/final")
            return Reply::ok("arrived");
        return Reply::redirect("/loop", 307);
    });
    auto url = open(server.url("/start"));
    ASSERT_TRUE(url);
    EXPECT_EQ(readRest(*url), "arrived");

    EXPECT_FALSE(open(server.url("/loop")));
    // The first request and twenty redirections.
    EXPECT_EQ(server.requests().size(), 3u + 21u);
}

TEST(Internet, StatusAndContentTypeAreThoseOfTheResponseWhoseBodyIsRead)
{
    LoopbackHttpServer server([](const Request& r) {
        if (r.target == "/picture")
            return Reply::ok("png", "image/png");
        if (r.target == "/refused")
            return Reply::withStatus(400, "no such size\n", "text/plain; charset=utf-8");
        if (r.target == "/moved")
            return Reply::redirect("/gone");
        if (r.target == "/gone")
            return Reply::withStatus(404, "<html></html>", "text/html");
        if (r.target == "/spaced")
            return Reply::raw("HTTP/1.1 503 Busy\r\ncontent-TYPE:   text/plain  \r\nConnection: close\r\n\r\nlater");
        if (r.target == "/interim")
            return Reply::raw("HTTP/1.1 100 Continue\r\nContent-Type: text/x-interim\r\n\r\n"
                              "HTTP/1.1 418 Teapot\r\nConnection: close\r\n\r\nshort and stout");
        return Reply::raw("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    });
    struct Case {
        const char* name;
        const char* path;
        unsigned long status;
        std::string contentType;
    };
    const Case cases[] = {
        {"picture", "/picture", 200, "image/png"},
        {"refusal with a reason", "/refused", 400, "text/plain; charset=utf-8"},
        {"error page after a redirection", "/moved", 404, "text/html"},
        {"header name in any case, value trimmed", "/spaced", 503, "text/plain"},
        {"an interim response's headers do not count", "/interim", 418, ""},
        {"no content type", "/none", 204, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = open(server.url(c.path));
        ASSERT_TRUE(url);
        readRest(*url);
        EXPECT_EQ(url->StatusCode(), c.status);
        EXPECT_EQ(url->ContentType(), c.contentType);
    }
}

TEST(Internet, AgentNameIsSentOnlyWhenGiven)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(open(server.url("/a"), ""));
    ASSERT_TRUE(open(server.url("/b"), "Glyphon/1.0"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.count("user-agent"), 0u);
    EXPECT_EQ(requests[1].headers.at("user-agent"), "Glyphon/1.0");
    EXPECT_EQ(requests[0].method, "GET");
}

TEST(Internet, AddressesThatCannotBeOpenedGiveNothingAndSayWhy)
{
    const ScopedTimeouts timeouts({2000ms, 300ms});
    const RefusingPort refusing;
    LoopbackHttpServer server([](const Request& r) {
        if (r.target == "/hang")
            return Reply::hang();
        if (r.target == "/close")
            return Reply::raw("");
        return Reply::raw("this is not HTTP at all\r\n\r\n");
    });
    struct Case {
        const char* name;
        std::string url;
        InternetFailure failure;
    };
    const Case cases[] = {
        {"refused connection", refusing.baseUrl() + "/chart", InternetFailure::Refused},
        {"unresolvable host", "http://glyphon-test.invalid/chart", InternetFailure::HostNotFound},
        {"malformed address", "http//no scheme", InternetFailure::Other},
        {"scheme other than http", "file:///etc/hostname", InternetFailure::Other},
        {"server that never answers", server.url("/hang"), InternetFailure::TimedOut},
        {"server that closes without answering", server.url("/close"), InternetFailure::NoAnswer},
        {"answer that is not HTTP", server.url("/garbage"), InternetFailure::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = InternetSession::Open("");
        ASSERT_TRUE(session);
        InternetFailure failure = InternetFailure::None;
        EXPECT_FALSE(session->OpenUrl(c.url, {}, &failure));
        EXPECT_EQ(static_cast<int>(failure), static_cast<int>(c.failure));
    }
}

TEST(Internet, AProxyThatCannotBeReachedIsNamedAsTheCause)
{
    const RefusingPort proxy;
    auto session = InternetSession::Open("");
    ASSERT_TRUE(session);
    // Not a loopback host, so the proxy is asked; its name does not resolve.
    ::setenv("http_proxy", "http://glyphon-proxy.invalid:3128", 1);
    InternetFailure failure = InternetFailure::None;
    EXPECT_FALSE(session->OpenUrl("http://glyphon-test.invalid/chart", {}, &failure));
    ::unsetenv("http_proxy");
    EXPECT_EQ(static_cast<int>(failure), static_cast<int>(InternetFailure::Proxy));
}

TEST(Internet, AStopEndsAWaitingRequestAtOnce)
{
    // Limits far beyond the test's own, so only the stop can end the waits.
    const ScopedTimeouts timeouts({60000ms, 60000ms});
    const std::string body = patterned(5000);
    LoopbackHttpServer server([&](const Request& r) {
        if (r.target == "/hang")
            return Reply::hang();
        return Reply::ok(body).pausingAfter(1000);
    });
    struct Case {
        const char* name;
        const char* path;
        bool opens;  // the stop comes while the body is read, not while the answer is awaited
    };
    const Case cases[] = {
        {"no answer yet", "/hang", false},
        {"the body stalls", "/stall", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = InternetSession::Open("");
        ASSERT_TRUE(session);
        std::stop_source stop;
        std::unique_ptr<InternetResponse> response;
        std::promise<void> opened;
        InternetFailure failure = InternetFailure::None;
        std::string received;
        bool readOk = true;
        // Counted before the request starts: it may reach the server before the wait below.
        const std::size_t requestsBefore = server.requests().size();
        std::thread request([&] {
            response = session->OpenUrl(server.url(c.path), stop.get_token(), &failure);
            opened.set_value();
            if (response)
                received = readRest(*response, &readOk);
        });
        if (c.opens)
            ASSERT_EQ(opened.get_future().wait_for(10s), std::future_status::ready);
        else
            ASSERT_TRUE(server.waitForRequests(requestsBefore + 1, 10s));
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        request.join();
        // Not a speed figure: without the stop these waits last the minute of the limits, and
        // libcurl's own checks come only once a second.
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
        if (c.opens) {
            ASSERT_TRUE(response);
            EXPECT_FALSE(readOk);
            EXPECT_EQ(static_cast<int>(response->Failure()), static_cast<int>(InternetFailure::Cancelled));
            EXPECT_EQ(received, body.substr(0, received.size()));
            EXPECT_LE(received.size(), std::size_t{1000});
        } else {
            EXPECT_FALSE(response);
            EXPECT_EQ(static_cast<int>(failure), static_cast<int>(InternetFailure::Cancelled));
        }
    }
}

TEST(Internet, ReadFailsAfterTheBytesSoFarWhenTheBodyBreaksOff)
{
    const ScopedTimeouts timeouts({2000ms, 300ms});
    const std::string body = patterned(50000);
    LoopbackHttpServer server([&](const Request& r) {
        if (r.target == "/cut")
            return Reply::truncated(body, 20000);
        return Reply::ok(body).pausingAfter(20000);  // never released: the idle limit ends it
    });
    for (const std::string path : {"/cut", "/stall"}) {
        SCOPED_TRACE(path);
        auto url = open(server.url(path));
        ASSERT_TRUE(url);
        bool ok = true;
        EXPECT_EQ(readRest(*url, &ok), body.substr(0, 20000));
        EXPECT_FALSE(ok);
    }
}

}  // namespace
