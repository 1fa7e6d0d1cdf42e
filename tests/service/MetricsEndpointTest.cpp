// GET /metrics of the running program: what promtool accepts, and counts that move by exactly
// the requests made.
#include "HttpClient.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace std::chrono_literals;
using chartd::test::localUrl;
using chartd::test::perform;
using service::ServiceProcess;

// Every sample of an exposition, by its name and labels as written.
std::map<std::string, double> samples(const std::string& exposition)
{
    std::map<std::string, double> values;
    std::size_t start = 0;
    while (start < exposition.size()) {
        std::size_t end = exposition.find('\n', start);
        if (end == std::string::npos)
            end = exposition.size();
        const std::string line = exposition.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t space = line.rfind(' ');
        values[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return values;
}

// A sample's value; 0 for one not written yet (a counter that never moved).
double valueOf(const std::map<std::string, double>& samples, const std::string& name)
{
    const auto found = samples.find(name);
    return found == samples.end() ? 0 : found->second;
}

// What `promtool check metrics` says about an exposition; empty with status 0 when it is clean.
struct PromtoolVerdict {
    int status = -1;
    std::string said;
};

PromtoolVerdict promtoolCheck(const std::string& exposition)
{
    char path[] = "/tmp/glyphon-metrics-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    std::ofstream(path) << exposition;
    ServiceProcess promtool({"sh", "-c", "exec \"$0\" check metrics < \"$1\"", PROMTOOL, path});
    PromtoolVerdict verdict;
    verdict.status = promtool.waitForExit(60s);
    verdict.said = promtool.output() + promtool.errors();
    unlink(path);
    return verdict;
}

TEST(MetricsEndpoint, PromtoolFindsNoProblemAndCountsMoveWithRequests)
{
    ServiceProcess chartd({CHARTD_PROGRAM, "--listen", "127.0.0.1:0", "--threads", "2"});
    const auto line = chartd.waitForOutputLine(" listening on ", 10s);
    ASSERT_TRUE(line) << chartd.errors();
    const std::string base = localUrl(service::listeningPort(*line));

    const auto before = perform({"GET", base + "/metrics"});
    ASSERT_EQ(before.status, 200);
    EXPECT_EQ(before.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const PromtoolVerdict first = promtoolCheck(before.body);
    EXPECT_EQ(first.status, 0) << first.said;
    EXPECT_EQ(first.said, "");

    const std::string chart = base + "/chart?cht=qr&chs=150x150&chl=counted";
    EXPECT_EQ(perform({"GET", chart}).status, 200);
    EXPECT_EQ(perform({"GET", chart}).status, 200);
    EXPECT_EQ(perform({"GET", base + "/chart?chs=150x150&chl=no-type"}).status, 400);
    EXPECT_EQ(perform({"GET", base + "/elsewhere"}).status, 404);
    EXPECT_EQ(perform({"HEAD", base + "/healthz"}).status, 200);

    struct Moved {
        const char* sample;
        double by;
    };
    const Moved moved[] = {
        {"chartd_requests_total{path=\"/chart\",code=\"200\"}", 2},
        {"chartd_requests_total{path=\"/chart\",code=\"400\"}", 1},
        {"chartd_requests_total{path=\"other\",code=\"404\"}", 1},
        {"chartd_requests_total{path=\"/healthz\",code=\"200\"}", 1},
        {"chartd_request_duration_seconds_count{path=\"/chart\"}", 3},
        {"chartd_request_duration_seconds_bucket{path=\"/chart\",le=\"+Inf\"}", 3},
        {"chartd_chart_cache_hits_total", 1},
        {"chartd_chart_cache_misses_total", 1},
        {"chartd_render_duration_seconds_count", 1},
    };
    // A request is counted once its answer has gone out, so a client that already holds the
    // answer may read the metrics a moment before they count it: read until they do.
    const std::map<std::string, double> was = samples(before.body);
    std::map<std::string, double> now;
    chartd::test::HttpResponse after;
    int reads = 0;
    const auto settled = [&] {
        for (const Moved& m : moved) {
            if (!now.count(m.sample) || now[m.sample] - valueOf(was, m.sample) != m.by)
                return false;
        }
        return true;
    };
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         !settled() && std::chrono::steady_clock::now() < deadline; ++reads) {
        after = perform({"GET", base + "/metrics"});
        ASSERT_EQ(after.status, 200);
        now = samples(after.body);
    }
    const PromtoolVerdict second = promtoolCheck(after.body);
    EXPECT_EQ(second.status, 0) << second.said;
    EXPECT_EQ(second.said, "");
    for (const Moved& m : moved) {
        SCOPED_TRACE(m.sample);
        ASSERT_TRUE(now.count(m.sample)) << after.body;
        EXPECT_EQ(now[m.sample] - valueOf(was, m.sample), m.by);
    }
    // The first read of the metrics, and those of this loop before the last.
    const std::string metricsAnswered = "chartd_requests_total{path=\"/metrics\",code=\"200\"}";
    const double metricsReads = valueOf(now, metricsAnswered) - valueOf(was, metricsAnswered);
    EXPECT_GE(metricsReads, 1);
    EXPECT_LE(metricsReads, reads);
    EXPECT_GT(now["chartd_chart_cache_size_bytes"], valueOf(was, "chartd_chart_cache_size_bytes"));
    EXPECT_EQ(now["chartd_chart_cache_capacity_bytes"], 16 * 1024 * 1024);
    EXPECT_GE(now["chartd_connections_open"], 1) << "the asking connection is open";
    EXPECT_EQ(now["chartd_connections_max"], 512);
    EXPECT_EQ(now["chartd_build_info{version=\"" CHARTD_VERSION "\"}"], 1);
    EXPECT_EQ(after.body.find("counted"), std::string::npos) << "a client's text in a metric";
    EXPECT_EQ(after.body.find("elsewhere"), std::string::npos) << "a client's path in a label";

    chartd.signal(SIGTERM);
    EXPECT_EQ(chartd.waitForExit(10s), 0);
}

}  // namespace
