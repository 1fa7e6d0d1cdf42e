// The read pool with real workers: jobs run on its own threads, each reading in a fresh worker; a
// full queue refuses at once; a picture that overstays is killed and the next one is read; and a
// stop answers every job at once, without waiting for a search.
#include "HostilePictures.h"
#include "TestPictures.h"

#include "chartd/http/ReadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using chartd::ReadPool;
using chartd::ReadWorker;
using Clock = ReadPool::Clock;

chartd::ReadPoolOptions poolOptions(unsigned workers, std::size_t queue)
{
    chartd::ReadPoolOptions options;
    options.workers = workers;
    options.queueLimit = queue;
    options.worker.program = chartd::defaultReadWorkerProgram();
    options.worker.maxFileBytes = std::size_t(1) << 20;
    options.worker.cpu = std::chrono::seconds(30);
    return options;
}

// A job that reads `picture` and keeps how that ended.
struct Reading {
    std::promise<ReadWorker::Outcome> outcome;
    std::promise<bool> stopped;  // set instead when the job got no reader
};

ReadPool::Job readingJob(std::shared_ptr<Reading> reading, std::string picture, Clock::duration within)
{
    return [reading, picture = std::move(picture), within](ReadPool::Reader* reader) {
        if (!reader) {
            reading->stopped.set_value(true);
            return;
        }
        reading->outcome.set_value(reader->read(picture, Clock::now() + within));
    };
}

TEST(ReadPool, AHostilePictureIsKilledAndTheNextOneRead)
{
    ReadPool pool(poolOptions(1, 4));
    auto hostile = std::make_shared<Reading>();
    auto honest = std::make_shared<Reading>();
    ASSERT_TRUE(pool.submit(readingJob(hostile, chartd::test::finderGridPng(2000), 1s)));
    ASSERT_TRUE(pool.submit(readingJob(honest, chartd::test::chartPicture("chs=200x200&chl=next"), 20s)));
    const ReadWorker::Outcome late = hostile->outcome.get_future().get();
    EXPECT_EQ(late.ended, ReadWorker::Ended::Late);
    const ReadWorker::Outcome read = honest->outcome.get_future().get();
    ASSERT_EQ(read.ended, ReadWorker::Ended::Replied);
    EXPECT_EQ(read.reply.texts, std::vector<std::string>{"next"});
}

TEST(ReadPool, AFullQueueRefusesAtOnceAndAStopAnswersEveryJobAtOnce)
{
    auto pool = std::make_unique<ReadPool>(poolOptions(1, 2));
    // The one worker searches a picture that would take it minutes.
    auto running = std::make_shared<Reading>();
    ASSERT_TRUE(pool->submit(readingJob(running, chartd::test::finderGridPng(2000), 60s)));
    for (int i = 0; i < 500 && pool->figures().busy == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(pool->figures().busy, 1u);
    auto first = std::make_shared<Reading>();
    auto second = std::make_shared<Reading>();
    EXPECT_TRUE(pool->submit(readingJob(first, "", 60s)));
    EXPECT_TRUE(pool->submit(readingJob(second, "", 60s)));
    EXPECT_EQ(pool->figures().waiting, 2u);
    EXPECT_FALSE(pool->submit([](ReadPool::Reader*) { ADD_FAILURE() << "a refused job ran"; })) << "two wait already";

    const auto stopping = Clock::now();
    pool->stop();
    EXPECT_LT(Clock::now() - stopping, 5s) << "the stop waited for the search";
    EXPECT_EQ(running->outcome.get_future().get().ended, ReadWorker::Ended::Interrupted);
    EXPECT_TRUE(first->stopped.get_future().get());
    EXPECT_TRUE(second->stopped.get_future().get());
    EXPECT_FALSE(pool->submit([](ReadPool::Reader*) { ADD_FAILURE() << "a job ran after the stop"; }));
    pool.reset();
}

TEST(ReadPool, JobsRunOnThreadsOfTheirOwnEachInAFreshWorker)
{
    const auto caller = std::this_thread::get_id();
    std::vector<std::future<std::thread::id>> ids;
    std::vector<std::shared_ptr<Reading>> readings;
    {
        ReadPool pool(poolOptions(2, 8));
        for (int i = 0; i < 6; ++i) {
            auto promise = std::make_shared<std::promise<std::thread::id>>();
            auto reading = std::make_shared<Reading>();
            ids.push_back(promise->get_future());
            readings.push_back(reading);
            const std::string text = "job" + std::to_string(i);
            ASSERT_TRUE(pool.submit([promise, reading, text](ReadPool::Reader* reader) {
                promise->set_value(std::this_thread::get_id());
                reading->outcome.set_value(
                    reader->read(chartd::test::chartPicture("chs=150x150&chl=" + text), Clock::now() + 20s));
            }));
        }
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const ReadWorker::Outcome outcome = readings[std::size_t(i)]->outcome.get_future().get();
            ASSERT_EQ(outcome.ended, ReadWorker::Ended::Replied);
            EXPECT_EQ(outcome.reply.texts, std::vector<std::string>{"job" + std::to_string(i)});
        }
    }
    for (auto& id : ids)
        EXPECT_NE(id.get(), caller);
}

TEST(ReadPool, AMissingWorkerProgramIsAStartError)
{
    chartd::ReadPoolOptions options = poolOptions(2, 8);
    options.worker.program = "/nonexistent/chartd-read-worker";
    EXPECT_THROW(ReadPool pool(options), chartd::ReadWorkerStartError);
}

}  // namespace
