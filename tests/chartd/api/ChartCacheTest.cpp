#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

chartd::ChartQuery queryFor(const std::string& text, int side = 100)
{
    chartd::ChartQuery query;
    query.width = side;
    query.height = side;
    query.text = text;
    return query;
}

// Draws a fake chart that names its query, counting calls.
struct CountingDraw {
    std::atomic<int> calls{0};
    chartd::RenderedChart operator()(const chartd::ChartQuery& query)
    {
        ++calls;
        return {query.text + "@" + std::to_string(query.width) + std::string(1000, '.'), "\"" + query.text + "\""};
    }
};

TEST(ChartCache, DrawsEachQueryOnceAndKeysOnTheWholeQuery)
{
    chartd::ChartCache cache(1024 * 1024);
    CountingDraw draw;
    auto get = [&](const chartd::ChartQuery& q) { return cache.get(q, std::ref(draw)); };
    const chartd::RenderedChart first = get(queryFor("a"));
    EXPECT_EQ(get(queryFor("a")).body, first.body);
    EXPECT_EQ(draw.calls, 1);

    chartd::ChartQuery otherMargin = queryFor("a");
    otherMargin.margin = 0;
    chartd::ChartQuery otherCharset = queryFor("a");
    otherCharset.charset = chartd::Charset::Latin1;
    chartd::ChartQuery otherLevel = queryFor("a");
    otherLevel.level = chartd::EcLevel::H;
    for (const chartd::ChartQuery& q : {queryFor("a", 101), queryFor("b"), otherMargin, otherCharset, otherLevel})
        get(q);
    EXPECT_EQ(draw.calls, 6);
    EXPECT_EQ(cache.entries(), 6u);
}

TEST(ChartCache, StaysWithinItsBudgetDroppingTheLeastRecentlyUsed)
{
    // One shard's worth is a few entries of about 1.2 KB each.
    chartd::ChartCache cache(8 * 4 * 1300);
    CountingDraw draw;
    for (int i = 0; i < 500; ++i)
        cache.get(queryFor(std::to_string(i)), std::ref(draw));
    EXPECT_LE(cache.sizeBytes(), std::size_t(8 * 4 * 1300));
    EXPECT_LT(cache.entries(), 500u);
    EXPECT_GT(cache.entries(), 0u);

    const int before = draw.calls;
    cache.get(queryFor("0"), std::ref(draw));
    EXPECT_EQ(draw.calls, before + 1) << "the oldest chart is gone";
    cache.get(queryFor("0"), std::ref(draw));
    EXPECT_EQ(draw.calls, before + 1) << "and back in once drawn again";
}

TEST(ChartCache, RefusalsAreNotKeptAndNothingIsKeptWithoutBudget)
{
    chartd::ChartCache cache(1024 * 1024);
    int calls = 0;
    auto refuse = [&](const chartd::ChartQuery&) -> chartd::RenderedChart {
        ++calls;
        throw chartd::BadRequest("no");
    };
    EXPECT_THROW(cache.get(queryFor("x"), refuse), chartd::BadRequest);
    EXPECT_THROW(cache.get(queryFor("x"), refuse), chartd::BadRequest);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(cache.entries(), 0u);

    chartd::ChartCache none(0);
    CountingDraw draw;
    none.get(queryFor("y"), std::ref(draw));
    none.get(queryFor("y"), std::ref(draw));
    EXPECT_EQ(draw.calls, 2);
    EXPECT_EQ(none.entries(), 0u);
}

TEST(ChartCache, ManyThreadsGetTheRightCharts)
{
    chartd::ChartCache cache(64 * 1024);
    CountingDraw draw;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = std::to_string((i * 7 + t) % 97);
                if (cache.get(queryFor(text), std::ref(draw)).etag != "\"" + text + "\"")
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(cache.sizeBytes(), std::size_t(64 * 1024));
}

}  // namespace
