// The read worker program, started and driven as chartd does: honest pictures are read, bad ones
// refused with their reason, a hostile one is killed at its deadline or when chartd stops, and a
// worker that died or cannot start is told apart from one that answered.
#include "HostilePictures.h"
#include "ImageMagick.h"
#include "SanitizedBuild.h"
#include "TestPictures.h"

#include "chartd/sandbox/ReadWorker.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using chartd::ReadReplyKind;
using chartd::ReadWorker;
using Clock = ReadWorker::Clock;

chartd::ReadWorkerOptions options(std::size_t memory = chartd::kDefaultReadMemory)
{
    chartd::ReadWorkerOptions o;
    o.program = chartd::defaultReadWorkerProgram();
    o.limits.memory = memory;
    o.maxFileBytes = std::size_t(4) << 20;
    o.cpu = std::chrono::seconds(30);
    return o;
}

bool processExists(pid_t pid)
{
    return kill(pid, 0) == 0;
}

TEST(ReadWorker, ReadsOrRefusesEachPictureInAFreshProcess)
{
    const std::string chart = chartd::test::chartPicture("chs=300x300&chl=hello");
    struct Case {
        const char* name;
        std::string picture;
        std::size_t memory;
        ReadReplyKind kind;
        std::string said;  // the text read, or a telling part of the reason
    };
    std::vector<Case> cases = {
        {"a chart", chart, chartd::kDefaultReadMemory, ReadReplyKind::Texts, "hello"},
        {"not a picture", "hello, world", chartd::kDefaultReadMemory, ReadReplyKind::Refused, "not a PNG, GIF or JPEG"},
        {"a progressive colour JPEG at the pixel bound", chartd::test::progressiveColourJpeg(4096, 4096),
         chartd::kDefaultReadMemory, ReadReplyKind::Refused, "a progressive JPEG holds every coefficient"},
        {"a picture too large for a small worker to hold",
         chartd::test::imageMagickConvert(chart, "-scale 4000x4000", "png"), std::size_t(16) << 20,
         ReadReplyKind::Refused, "needs more memory to decode than a reader may take"},
#ifndef GLYPHON_SANITIZED_BUILD
        // Decoded within the limit, but the search's own copies go beyond it.
        {"a picture whose search needs more than the worker may take",
         chartd::test::imageMagickConvert(chart, "-scale 4000x4000", "png"), std::size_t(24) << 20,
         ReadReplyKind::Refused, "needs more memory to read than the 24 MiB a reader may take"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = -1;
        ReadWorker::Outcome outcome;
        {
            ReadWorker worker(options(c.memory), 10s);
            pid = worker.pid();
            outcome = worker.read(c.picture, 20s, Clock::now() + 30s, -1);
        }
        EXPECT_FALSE(processExists(pid)) << "a worker is gone once it is destroyed";
        ASSERT_EQ(outcome.ended, ReadWorker::Ended::Replied);
        EXPECT_EQ(outcome.reply.kind, c.kind);
        ASSERT_EQ(outcome.reply.texts.size(), 1u);
        EXPECT_NE(outcome.reply.texts[0].find(c.said), std::string::npos) << outcome.reply.texts[0];
    }
}

TEST(ReadWorker, AHostilePictureIsKilledAtItsDeadline)
{
    const std::string grid = chartd::test::finderGridPng(2000);
    pid_t pid = -1;
    {
        ReadWorker worker(options(), 10s);
        pid = worker.pid();
        const auto started = Clock::now();
        const ReadWorker::Outcome outcome = worker.read(grid, 500ms, started + 1s, -1);
        EXPECT_EQ(outcome.ended, ReadWorker::Ended::Late);
        EXPECT_GE(Clock::now() - started, 1s);
        EXPECT_TRUE(worker.running()) << "still searching: destroying it kills it";
    }
    EXPECT_FALSE(processExists(pid));
}

TEST(ReadWorker, AStopInterruptsTheWait)
{
    const std::string grid = chartd::test::finderGridPng(2000);
    const int stop = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stop, 0);
    ReadWorker worker(options(), 10s);
    std::thread stopper([stop] {
        std::this_thread::sleep_for(200ms);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop, &one, sizeof one);
    });
    const ReadWorker::Outcome outcome = worker.read(grid, 20s, Clock::now() + 30s, stop);
    stopper.join();
    close(stop);
    EXPECT_EQ(outcome.ended, ReadWorker::Ended::Interrupted);
}

TEST(ReadWorker, AWorkerKilledBeforeItsJobFails)
{
    ReadWorker worker(options(), 10s);
    ASSERT_TRUE(worker.running());
    ASSERT_EQ(kill(worker.pid(), SIGKILL), 0);
    for (int i = 0; i < 200 && worker.running(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(worker.running());
    const ReadWorker::Outcome outcome =
        worker.read(chartd::test::chartPicture("chs=100x100&chl=x"), 5s, Clock::now() + 10s, -1);
    EXPECT_EQ(outcome.ended, ReadWorker::Ended::Failed);
}

TEST(ReadWorker, AProgramThatCannotServeIsNotStarted)
{
    struct Case {
        const char* name;
        std::string program;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", "/nonexistent/chartd-read-worker", "cannot start"},
        {"exits at once", "/bin/false", "exited before it was ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chartd::ReadWorkerOptions o = options();
        o.program = c.program;
        try {
            ReadWorker worker(o, 5s);
            ADD_FAILURE() << "started";
        } catch (const chartd::ReadWorkerStartError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

}  // namespace
