// The same query gives the same bytes and ETag from any chartd: two processes with the chart cache
// off, one that has served other charts before and answers from many threads at once, one that
// starts fresh and answers one request at a time.
#include "HttpClient.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using chartd::test::HttpResponse;
using chartd::test::localUrl;
using chartd::test::perform;
using service::ServiceProcess;

struct Answer {
    long status = 0;
    std::string contentType;
    std::string etag;
    std::string body;
};

// A text of about `length` bytes drawn from digits, letters, punctuation and a character beyond
// ASCII that the character set can write (or, now and then, one it cannot), so that every segment
// mode and the ECI turn up.
std::string randomText(std::mt19937& random, int length, const std::string& charset)
{
    static const std::vector<std::string> ascii = {"0", "7", "42", "A", "Z", "Q9", "x", "hello", " ", "$%*+-./:", "&=?"};
    const std::string beyond = charset == "Shift_JIS" ? "\xE6\x97\xA5\xE6\x9C\xAC" : "\xC3\xA9";
    const std::string unwritable = charset == "ISO-8859-1" ? "\xE6\x97\xA5" : charset == "Shift_JIS" ? "\xC3\xA9" : "";
    std::string text;
    while (int(text.size()) < length) {
        const unsigned pick = random() % 200;
        text += pick == 0 ? unwritable : pick < 20 ? beyond : ascii[pick % ascii.size()];
    }
    return text;
}

// RRGGBB, or RRGGBBAA with an alpha of 128 or more, each channel from `low` to `low + 99`.
std::string hexColour(std::mt19937& random, unsigned low, bool withAlpha)
{
    char text[16];
    std::snprintf(text, sizeof text, withAlpha ? "%02X%02X%02X%02X" : "%02X%02X%02X", low + unsigned(random() % 100),
                  low + unsigned(random() % 100), low + unsigned(random() % 100), 128 + unsigned(random() % 128));
    return text;
}

// Queries of every format, level, character set and colour form, sizes 21x21 to 1000x1000 (most
// of them above 150x150) and texts of 1 to 2000 characters; some of them refused (too small for
// their text, colours too close).
std::vector<std::string> variedQueries(unsigned seed, int count)
{
    static const char* const kFormats[] = {"png", "gif", "svg", "validate"};
    static const char* const kLevels[] = {"L", "M", "Q", "H"};
    static const char* const kCharsets[] = {"UTF-8", "ISO-8859-1", "Shift_JIS"};
    std::mt19937 random(seed);
    std::vector<std::string> queries;
    for (int i = 0; i < count; ++i) {
        const int width = random() % 8 == 0 ? 21 + int(random() % 130) : 150 + int(random() % 851);
        const int height = random() % 3 == 0 ? 21 + int(random() % 980) : width;
        const int length = random() % 4 == 0 ? 1 + int(random() % 2000) : 1 + int(random() % 120);
        const unsigned charset = random() % 5;  // 3 and 4: none named, UTF-8
        std::string query = "/chart?cht=qr&chs=" + std::to_string(width) + "x" + std::to_string(height) +
                            "&chl=" +
                            chartd::test::percentEncode(randomText(random, length, charset < 3 ? kCharsets[charset] : "")) +
                            "&chld=" + kLevels[random() % 4] + "%7C" + std::to_string(random() % 7) +
                            "&chof=" + kFormats[random() % 4];
        if (charset < 3)
            query += std::string("&choe=") + kCharsets[charset];
        switch (random() % 5) {
        case 0: query += "&chco=" + hexColour(random, 0, random() % 2 == 0); break;
        case 1: query += "&chf=bg,s," + hexColour(random, 156, random() % 2 == 0); break;
        case 2:
            query += "&chco=" + hexColour(random, 0, false) + "&chf=bg,s," + hexColour(random, 156, random() % 2 == 0);
            break;
        case 3: query += "&chco=" + hexColour(random, 100, false); break;  // often too pale to read
        default: break;
        }
        queries.push_back(query);
    }
    return queries;
}

Answer ask(const std::string& base, const std::string& query)
{
    const HttpResponse response = perform({"GET", base + query});
    return {response.status, response.header("Content-Type"), response.header("ETag"), response.body};
}

// The answers to all queries, asked from `clients` threads at once, each taking every
// clients-th query.
std::vector<Answer> askAll(const std::string& base, const std::vector<std::string>& queries, int clients)
{
    std::vector<Answer> answers(queries.size());
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (std::size_t i = std::size_t(c); i < queries.size(); i += std::size_t(clients))
                answers[i] = ask(base, queries[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return answers;
}

std::string startedBase(ServiceProcess& chartd)
{
    const auto line = chartd.waitForOutputLine(" listening on ", 10s);
    return line ? localUrl(service::listeningPort(*line)) : std::string();
}

double sample(const std::string& exposition, const std::string& name)
{
    const std::size_t at = exposition.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stod(exposition.substr(at + name.size() + 2));
}

TEST(SameBytes, TwoProcessesWithOtherHistoriesAnswerEveryQueryAlike)
{
    ServiceProcess busy({CHARTD_PROGRAM, "--listen", "127.0.0.1:0", "--threads", "4", "--cache-bytes", "0"});
    ServiceProcess fresh({CHARTD_PROGRAM, "--listen", "127.0.0.1:0", "--threads", "1", "--cache-bytes=0"});
    const std::string busyBase = startedBase(busy);
    const std::string freshBase = startedBase(fresh);
    ASSERT_FALSE(busyBase.empty()) << busy.errors();
    ASSERT_FALSE(freshBase.empty()) << fresh.errors();

    // Other charts first, from several threads, so that the busy process's working memory has
    // grown and moved before it draws the charts compared.
    for (const Answer& a : askAll(busyBase, variedQueries(7, 60), 6))
        ASSERT_NE(a.status, 0);

    const std::vector<std::string> queries = variedQueries(2026, 800);
    const std::vector<Answer> fromBusy = askAll(busyBase, queries, 8);
    const std::vector<Answer> fromFresh = askAll(freshBase, queries, 1);
    std::map<long, int> statuses;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i].substr(0, 160));
        ++statuses[fromFresh[i].status];
        EXPECT_EQ(fromBusy[i].status, fromFresh[i].status);
        EXPECT_EQ(fromBusy[i].contentType, fromFresh[i].contentType);
        EXPECT_EQ(fromBusy[i].etag, fromFresh[i].etag);
        EXPECT_TRUE(fromBusy[i].body == fromFresh[i].body) << "bodies of " << fromBusy[i].body.size() << " and "
                                                           << fromFresh[i].body.size() << " bytes differ";
    }
    // The queries reach the pictures, not only the refusals.
    EXPECT_GT(statuses[200], 500);
    EXPECT_GT(statuses[400], 0);

    // With the cache off every chart was drawn: nothing kept, nothing found.
    const std::string metrics = perform({"GET", busyBase + "/metrics"}).body;
    EXPECT_EQ(sample(metrics, "chartd_chart_cache_capacity_bytes"), 0);
    EXPECT_EQ(sample(metrics, "chartd_chart_cache_size_bytes"), 0);
    EXPECT_EQ(sample(metrics, "chartd_chart_cache_hits_total"), 0);

    busy.signal(SIGTERM);
    fresh.signal(SIGTERM);
    EXPECT_EQ(busy.waitForExit(10s), 0);
    EXPECT_EQ(fresh.waitForExit(10s), 0);
}

}  // namespace
