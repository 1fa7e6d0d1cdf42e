// The service's counts and their Prometheus exposition: what is counted shows in the right
// sample, histograms are cumulative, and counting from many threads at once loses nothing.
#include "chartd/ops/Metrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using chartd::Metrics;
using chartd::RequestPath;

// The value of the sample written exactly as `sample` ("name{labels}"); -1 when it is missing.
double valueOf(const std::string& exposition, const std::string& sample)
{
    const std::string start = sample + " ";
    std::size_t at = 0;
    while ((at = exposition.find(start, at)) != std::string::npos) {
        if (at == 0 || exposition[at - 1] == '\n')
            return std::stod(exposition.substr(at + start.size()));
        at += start.size();
    }
    return -1;
}

TEST(Metrics, EachCountShowsInItsSample)
{
    Metrics metrics("9.8.7", 512);
    metrics.readCacheFrom([] { return Metrics::CacheFigures{1234, 4096}; });
    metrics.readListenQueuesFrom([] { return Metrics::ListenFigures{3, 17}; });

    metrics.countRequest(RequestPath::Chart, 200, 80us);
    metrics.countRequest(RequestPath::Chart, 200, 3ms);
    metrics.countRequest(RequestPath::Chart, 400, 20us);
    metrics.countRequest(RequestPath::Other, 404, 20us);
    metrics.countRequest(RequestPath::Health, 299, 20us);
    metrics.countRequest(RequestPath::Chart, 0, 40s);
    metrics.countRequest(RequestPath::CreateQrCode, 200, 1ms);
    metrics.countRequest(RequestPath::QuickChartQr, 400, 1ms);
    metrics.countRender(30us);
    metrics.countRequest(RequestPath::Read, 200, 2ms);
    metrics.countRead(chartd::ReadOutcome::Found, 2ms);
    metrics.countRead(chartd::ReadOutcome::Found, 700ms);
    metrics.countRead(chartd::ReadOutcome::None, 2ms);
    metrics.countRead(chartd::ReadOutcome::Refused, 0us);
    metrics.countCacheLookup(true);
    metrics.countCacheLookup(false);
    metrics.countCacheLookup(false);
    metrics.connectionOpened();
    metrics.connectionOpened();
    metrics.connectionClosed();
    const std::string text = metrics.exposition();

    struct Case {
        const char* sample;
        double value;
    };
    const Case cases[] = {
        {"chartd_build_info{version=\"9.8.7\"}", 1},
        {"chartd_requests_total{path=\"/chart\",code=\"200\"}", 2},
        {"chartd_requests_total{path=\"/chart\",code=\"400\"}", 1},
        {"chartd_requests_total{path=\"other\",code=\"404\"}", 1},
        {"chartd_requests_total{path=\"/healthz\",code=\"other\"}", 1},
        {"chartd_requests_total{path=\"/v1/create-qr-code/\",code=\"200\"}", 1},
        {"chartd_requests_total{path=\"/qr\",code=\"400\"}", 1},
        {"chartd_requests_unanswered_total{path=\"/chart\"}", 1},
        // 80 us falls in the first bucket (100 us), 3 ms in the one up to 5 ms, 40 s above all.
        {"chartd_request_duration_seconds_bucket{path=\"/chart\",le=\"0.0001\"}", 2},
        {"chartd_request_duration_seconds_bucket{path=\"/chart\",le=\"0.0025\"}", 2},
        {"chartd_request_duration_seconds_bucket{path=\"/chart\",le=\"0.005\"}", 3},
        {"chartd_request_duration_seconds_bucket{path=\"/chart\",le=\"30\"}", 3},
        {"chartd_request_duration_seconds_bucket{path=\"/chart\",le=\"+Inf\"}", 4},
        {"chartd_request_duration_seconds_count{path=\"/chart\"}", 4},
        {"chartd_request_duration_seconds_sum{path=\"/chart\"}", 40.0031},
        {"chartd_render_duration_seconds_bucket{le=\"0.000025\"}", 0},
        {"chartd_render_duration_seconds_bucket{le=\"0.00005\"}", 1},
        {"chartd_render_duration_seconds_count", 1},
        {"chartd_render_duration_seconds_sum", 0.00003},
        {"chartd_chart_cache_hits_total", 1},
        {"chartd_chart_cache_misses_total", 2},
        {"chartd_chart_cache_size_bytes", 1234},
        {"chartd_chart_cache_capacity_bytes", 4096},
        {"chartd_connections_open", 1},
        {"chartd_connections_max", 512},
        {"chartd_connections_waiting", 3},
        {"chartd_connections_refused_total", 17},
        {"chartd_requests_total{path=\"/v1/read-qr-code\",code=\"200\"}", 1},
        {"chartd_reads_total{outcome=\"found\"}", 2},
        {"chartd_reads_total{outcome=\"none\"}", 1},
        {"chartd_reads_total{outcome=\"refused\"}", 1},
        {"chartd_reads_total{outcome=\"busy\"}", 0},
        {"chartd_read_duration_seconds_bucket{le=\"0.001\"}", 1},
        {"chartd_read_duration_seconds_bucket{le=\"0.0025\"}", 3},
        {"chartd_read_duration_seconds_bucket{le=\"1\"}", 4},
        {"chartd_read_duration_seconds_count", 4},
        {"chartd_read_duration_seconds_sum", 0.704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_NEAR(valueOf(text, c.sample), c.value, 1e-9) << text;
    }
    // Series nothing was counted in are left out, rather than shown at zero for every code.
    EXPECT_EQ(text.find("code=\"500\""), std::string::npos);
    EXPECT_EQ(text.find("path=\"/metrics\""), std::string::npos);
}

TEST(Metrics, EveryFamilyHasHelpAndTypeBeforeItsSamples)
{
    Metrics metrics("1.0.0", 4);
    metrics.countRequest(RequestPath::Metrics, 200, 1ms);
    const std::string text = metrics.exposition();
    std::string family;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the exposition must end with a line break";
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("# HELP ", 0) == 0) {
            family = line.substr(7, line.find(' ', 7) - 7);
            continue;
        }
        if (line.rfind("# TYPE " + family + " ", 0) == 0)
            continue;
        SCOPED_TRACE(line);
        ASSERT_FALSE(family.empty());
        EXPECT_EQ(line.rfind("chartd_", 0), 0u);
        EXPECT_EQ(line.rfind(family, 0), 0u) << "a sample outside its family " << family;
    }
}

TEST(Metrics, CountsFromManyThreadsAddUp)
{
    Metrics metrics("1.0.0", 4);
    constexpr int kThreads = 8;
    constexpr int kEach = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&metrics] {
            for (int i = 0; i < kEach; ++i) {
                metrics.countRequest(RequestPath::Chart, 200, 1ms);
                metrics.countCacheLookup(i % 2 == 0);
                metrics.connectionOpened();
                metrics.connectionClosed();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::string text = metrics.exposition();
    EXPECT_EQ(valueOf(text, "chartd_requests_total{path=\"/chart\",code=\"200\"}"), kThreads * kEach);
    EXPECT_EQ(valueOf(text, "chartd_request_duration_seconds_count{path=\"/chart\"}"), kThreads * kEach);
    EXPECT_NEAR(valueOf(text, "chartd_request_duration_seconds_sum{path=\"/chart\"}"), kThreads * kEach * 0.001, 1e-6);
    EXPECT_EQ(valueOf(text, "chartd_chart_cache_hits_total"), kThreads * kEach / 2);
    EXPECT_EQ(metrics.openConnections(), 0);
}

}  // namespace
