// Hostile uploads against the real chartd program on loopback: pictures that would keep a QR
// search busy for minutes or hours, uploads that trickle in, and a stop while they run. Each is
// answered by its deadline, never holds chartd's stop, and leaves ordinary uploads and charts
// served. Several clients are several loopback addresses (127.0.0.x).
#include "ChartdProcess.h"
#include "HostilePictures.h"
#include "RawConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using load::ChartdProcess;
using load::RawConnection;
using load::RawResponse;

constexpr const char* kBoundary = "hostileUploadBoundary";
// The read deadline these tests run chartd with: short, so that a hostile upload is over soon.
constexpr int kReadSeconds = 3;
// What an answer may take beyond its deadline: killing the worker and sending the answer.
constexpr auto kAnswerSlack = 1s;

std::string formWith(const std::string& picture)
{
    return std::string("--") + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upload\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           picture + "\r\n--" + kBoundary + "--\r\n";
}

std::string uploadHead(std::size_t bodyBytes)
{
    return "POST /v1/read-qr-code/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
           std::string(kBoundary) + "\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
}

struct Answer {
    std::optional<RawResponse> response;
    Clock::duration took{};  // from the end of the upload to the end of the answer
};

Answer upload(std::uint16_t port, const std::string& picture, const std::string& from = "127.0.0.1",
              std::chrono::milliseconds limit = 40s)
{
    const std::string body = formWith(picture);
    RawConnection connection(port, from);
    Answer answer;
    if (!connection.send(uploadHead(body.size()) + body))
        return answer;
    const auto sent = Clock::now();
    answer.response = connection.readResponse(limit);
    answer.took = Clock::now() - sent;
    return answer;
}

std::optional<RawResponse> get(std::uint16_t port, const std::string& target)
{
    RawConnection connection(port);
    if (!connection.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
        return std::nullopt;
    return connection.readResponse(10s);
}

// A chart of chartd's own, to upload.
std::string chart(std::uint16_t port, const std::string& text)
{
    const std::optional<RawResponse> response = get(port, "/chart?cht=qr&chs=200x200&chl=" + text);
    EXPECT_TRUE(response && response->status == 200);
    return response ? response->body : std::string();
}

std::string readJson(const std::string& text)
{
    return R"([{"type":"qrcode","symbol":[{"seq":0,"data":")" + text + R"(","error":null}]}])";
}

// The value of a gauge in /metrics, or -1.
long gauge(std::uint16_t port, const std::string& name)
{
    const std::optional<RawResponse> metrics = get(port, "/metrics");
    if (!metrics)
        return -1;
    const std::size_t at = metrics->body.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stol(metrics->body.substr(at + name.size() + 2));
}

bool gaugeReaches(std::uint16_t port, const std::string& name, long value, std::chrono::milliseconds limit)
{
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        if (gauge(port, name) == value)
            return true;
    }
    return false;
}

bool hasHeader(const RawResponse& response, const std::string& line)
{
    return response.head.find("\r\n" + line + "\r\n") != std::string::npos;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(HostileUploads, EachIsAnswered503AtItsDeadlineAndTheNextUploadIsRead)
{
    ChartdProcess chartd(CHARTD_PROGRAM, {"--read-seconds", std::to_string(kReadSeconds)});
    const std::string honest = chart(chartd.port(), "after");
    struct Case {
        const char* name;
        int finders;
    };
    const Case cases[] = {{"1000 finder patterns", 1000}, {"2000 finder patterns", 2000}, {"14000 finder patterns", 14000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = chartd::test::finderGridPng(c.finders);
        std::cout << c.name << ": a PNG of " << picture.size() << " bytes\n";
        const Answer hostile = upload(chartd.port(), picture);
        ASSERT_TRUE(hostile.response) << "no answer";
        EXPECT_EQ(hostile.response->status, 503) << hostile.response->body;
        EXPECT_TRUE(hasHeader(*hostile.response, "Retry-After: " + std::to_string(kReadSeconds))) << hostile.response->head;
        EXPECT_NE(hostile.response->body.find("could not be read within 3 s"), std::string::npos) << hostile.response->body;
        EXPECT_LT(hostile.took, std::chrono::seconds(kReadSeconds) + kAnswerSlack);
        EXPECT_GE(hostile.took, std::chrono::seconds(kReadSeconds) - 100ms) << "answered before its deadline";

        const Answer next = upload(chartd.port(), honest);
        ASSERT_TRUE(next.response);
        EXPECT_EQ(next.response->status, 200);
        EXPECT_EQ(next.response->body, readJson("after"));
    }
    // A worker's job ends a moment after its answer went out.
    EXPECT_TRUE(gaugeReaches(chartd.port(), "chartd_read_workers_busy", 0, 5s));
    EXPECT_EQ(gauge(chartd.port(), "chartd_read_uploads_waiting"), 0);
}

TEST(HostileUploads, TwoOfTheLargestAtOnceHoldNoUploadPastItsDeadlineNorAnyChart)
{
    ChartdProcess chartd(CHARTD_PROGRAM, {"--read-seconds", std::to_string(kReadSeconds), "--threads", "2"});
    const std::uint16_t port = chartd.port();
    const std::string honest = chart(port, "ordinary");
    const std::string hostile = chartd::test::finderGridPng(14000);

    // Charts, one after another, from the first hostile upload to the last answer.
    std::atomic<bool> charting{true};
    std::vector<Clock::duration> chartTimes;
    int chartFailures = 0;
    std::thread charts([&] {
        while (charting) {
            const auto start = Clock::now();
            const std::optional<RawResponse> response = get(port, "/chart?cht=qr&chs=150x150&chl=during");
            chartTimes.push_back(Clock::now() - start);
            if (!response || response->status != 200)
                ++chartFailures;
        }
    });

    std::vector<std::future<Answer>> hostiles;
    for (const char* from : {"127.0.0.2", "127.0.0.3"})
        hostiles.push_back(std::async(std::launch::async, [&, from] { return upload(port, hostile, from); }));
    ASSERT_TRUE(gaugeReaches(port, "chartd_read_workers_busy", 2, 5s));
    // Ten ordinary uploads from as many clients while both workers search: they wait for a
    // worker (eight may) or are answered 503 at once; none waits past its deadline.
    std::this_thread::sleep_for(1s);
    std::vector<std::future<Answer>> ordinary;
    for (int i = 0; i < 10; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i);
        ordinary.push_back(std::async(std::launch::async, [&, from] { return upload(port, honest, from); }));
    }
    for (auto& answer : hostiles) {
        const Answer a = answer.get();
        ASSERT_TRUE(a.response);
        EXPECT_EQ(a.response->status, 503);
        EXPECT_LT(a.took, std::chrono::seconds(kReadSeconds) + kAnswerSlack);
    }
    int read = 0;
    for (auto& answer : ordinary) {
        const Answer a = answer.get();
        ASSERT_TRUE(a.response) << "an ordinary upload got no answer";
        EXPECT_LT(a.took, std::chrono::seconds(kReadSeconds) + kAnswerSlack);
        if (a.response->status == 200) {
            EXPECT_EQ(a.response->body, readJson("ordinary"));
            ++read;
        } else {
            EXPECT_EQ(a.response->status, 503) << a.response->body;
            EXPECT_TRUE(hasHeader(*a.response, "Retry-After: " + std::to_string(kReadSeconds))) << a.response->head;
        }
    }
    charting = false;
    charts.join();
    EXPECT_EQ(chartFailures, 0);
    EXPECT_GT(read, 0) << "no upload that waited for a worker was read once the hostile ones were killed";
    ASSERT_FALSE(chartTimes.empty());
    std::sort(chartTimes.begin(), chartTimes.end());
    const Clock::duration p99 = chartTimes[chartTimes.size() * 99 / 100];
    std::cout << chartTimes.size() << " charts while two hostile uploads were searched: p50 "
              << milliseconds(chartTimes[chartTimes.size() / 2]) << " ms, p99 " << milliseconds(p99) << " ms, max "
              << milliseconds(chartTimes.back()) << " ms; " << read << " of 10 ordinary uploads read\n";
    RecordProperty("chart_p99_us", int(std::chrono::duration_cast<std::chrono::microseconds>(p99).count()));
}

TEST(HostileUploads, AStopWhileTheyAreSearchedEndsWithinTheDrainTime)
{
    constexpr int kDrainSeconds = 2;
    ChartdProcess chartd(CHARTD_PROGRAM, {"--read-seconds", "25", "--drain-seconds", std::to_string(kDrainSeconds)});
    const std::uint16_t port = chartd.port();
    const std::string hostile = chartd::test::finderGridPng(14000);
    std::vector<std::future<Answer>> hostiles;
    for (const char* from : {"127.0.0.2", "127.0.0.3"})
        hostiles.push_back(std::async(std::launch::async, [&, from] { return upload(port, hostile, from); }));
    ASSERT_TRUE(gaugeReaches(port, "chartd_read_workers_busy", 2, 5s));
    EXPECT_TRUE(chartd.stopWithin(std::chrono::seconds(kDrainSeconds) + 1s)) << "the stop waited for the searches";
    for (auto& answer : hostiles)
        answer.get();
}

// Sends an upload's head and the first byte of its body; the rest is never sent.
std::unique_ptr<RawConnection> beginSlowUpload(std::uint16_t port, const std::string& from)
{
    auto connection = std::make_unique<RawConnection>(port, from);
    connection->send(uploadHead(100'000) + "-");
    return connection;
}

TEST(SlowUploads, ThirtyTwoFromOneAddressTakeItsFourPlacesAndNoOneElses)
{
    ChartdProcess chartd(CHARTD_PROGRAM);
    const std::uint16_t port = chartd.port();
    const std::string honest = chart(port, "elsewhere");
    std::vector<std::unique_ptr<RawConnection>> slow;
    int refused = 0;
    for (int i = 0; i < 32; ++i) {
        slow.push_back(beginSlowUpload(port, "127.0.0.1"));
        if (i >= 4) {
            const std::optional<RawResponse> response = slow.back()->readResponse(5s);
            ASSERT_TRUE(response) << "upload " << i << " beyond the address's four was not refused";
            EXPECT_EQ(response->status, 503);
            EXPECT_NE(response->body.find("from your address (4)"), std::string::npos) << response->body;
            EXPECT_TRUE(hasHeader(*response, "Retry-After: 10")) << response->head;
            ++refused;
        }
    }
    EXPECT_EQ(refused, 28);
    EXPECT_EQ(gauge(port, "chartd_read_uploads"), 4);
    const Answer other = upload(port, honest, "127.0.0.2", 10s);
    ASSERT_TRUE(other.response);
    EXPECT_EQ(other.response->status, 200);
    EXPECT_EQ(other.response->body, readJson("elsewhere"));
}

TEST(SlowUploads, ThirtyTwoFromAsManyAddressesAreCutForTheirPaceAndTheirPlacesFreed)
{
    ChartdProcess chartd(CHARTD_PROGRAM);
    const std::uint16_t port = chartd.port();
    const std::string honest = chart(port, "freed");
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 32; ++i)
        slow.push_back(beginSlowUpload(port, "127.0.1." + std::to_string(1 + i)));
    ASSERT_TRUE(gaugeReaches(port, "chartd_read_uploads", 32, 5s));
    const Answer crowded = upload(port, honest, "127.0.2.1", 10s);
    ASSERT_TRUE(crowded.response);
    EXPECT_EQ(crowded.response->status, 503) << "every place is taken";

    // A byte every two seconds from each: far below the pace an upload must keep once its
    // grace is over. Before this change they held every place until the request's 30 s.
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (auto& connection : slow)
                connection->send("-");
            for (int i = 0; i < 20 && trickling; ++i)
                std::this_thread::sleep_for(100ms);
        }
    });
    const auto start = Clock::now();
    std::optional<RawResponse> read;
    while (Clock::now() - start < 20s) {
        const Answer attempt = upload(port, honest, "127.0.2.1", 10s);
        if (attempt.response && attempt.response->status == 200) {
            read = attempt.response;
            break;
        }
        std::this_thread::sleep_for(250ms);
    }
    const Clock::duration waited = Clock::now() - start;
    trickling = false;
    trickle.join();
    int cut = 0;
    for (auto& connection : slow)
        cut += connection->closedByPeerWithin(10s) ? 1 : 0;
    ASSERT_TRUE(read) << "an ordinary upload was never read";
    EXPECT_EQ(read->body, readJson("freed"));
    EXPECT_EQ(cut, 32);
    std::cout << "an ordinary upload was read " << milliseconds(waited) << " ms after 32 slow ones took every place\n";
}

}  // namespace
