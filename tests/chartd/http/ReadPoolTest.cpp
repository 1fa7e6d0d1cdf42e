// The read pool: jobs run on its own threads, a full queue refuses at once, and every job is
// called once even when the pool ends first.
#include "chartd/http/ReadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using chartd::ReadPool;

TEST(ReadPool, AFullQueueRefusesAtOnceAndWaitingJobsLearnOfTheStop)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> ran{0};
    std::atomic<int> stopped{0};
    auto pool = std::make_unique<ReadPool>(1, 2);
    // The one reader holds on to the first job until released.
    ASSERT_TRUE(pool->submit([&](bool) {
        started.set_value();
        released.wait();
        ++ran;
    }));
    started.get_future().wait();
    const auto counting = [&](bool stopping) { ++(stopping ? stopped : ran); };
    EXPECT_TRUE(pool->submit(counting));
    EXPECT_TRUE(pool->submit(counting));
    EXPECT_FALSE(pool->submit(counting));  // two wait already
    // Ending the pool while the first job still runs: every job is still called exactly once
    // (each holds a suspended connection that only its call resumes), the waiting ones told
    // that the pool stops if it got there first.
    std::thread ender([&] { pool.reset(); });
    release.set_value();
    ender.join();
    EXPECT_EQ(ran.load() + stopped.load(), 3);
    EXPECT_GE(ran.load(), 1);
}

TEST(ReadPool, JobsRunOnThreadsOfTheirOwn)
{
    const auto caller = std::this_thread::get_id();
    std::vector<std::future<std::thread::id>> ids;
    {
        ReadPool pool(2, 8);
        for (int i = 0; i < 6; ++i) {
            auto promise = std::make_shared<std::promise<std::thread::id>>();
            ids.push_back(promise->get_future());
            ASSERT_TRUE(pool.submit([promise](bool) { promise->set_value(std::this_thread::get_id()); }));
        }
    }
    for (auto& id : ids)
        EXPECT_NE(id.get(), caller);
}

}  // namespace
