// Work kept off the user-interface thread: its end, its failure, being called off when the
// application quits, and what arrives meanwhile. A GoogleTest program with an application object
// of its own (offscreen), so that it runs under ThreadSanitizer without QtTest's watchdog thread,
// whose end inside Qt's uninstrumented libraries ThreadSanitizer cannot see synchronised.
#include "BusyWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Takes every drag offered to it, as a widget that accepts drops does.
class DropTarget : public QObject {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::DragEnter)
            return QObject::event(event);
        static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
        return true;
    }
};

// Handles events until done() holds or a generous time has passed; returns done().
template <typename Done>
bool handleEventsUntil(Done done)
{
    QDeadlineTimer deadline(30'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(RunBusy, ReturnsWhenWorkEndsAndRethrowsWhatItThrew)
{
    struct Case {
        const char* name;
        bool throws;
    };
    for (const Case& c : {Case{"work ends", false}, Case{"work throws", true}}) {
        SCOPED_TRACE(c.name);
        int result = 0;
        bool thrown = false;
        bool ended = false;
        try {
            ended = RunBusy([&](std::stop_token) {
                result = 42;
                if (c.throws)
                    throw std::runtime_error("failed on the worker");
            });
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "failed on the worker";
        }
        EXPECT_EQ(result, 42);
        EXPECT_EQ(thrown, c.throws);
        EXPECT_EQ(ended, !c.throws);
        EXPECT_FALSE(IsBusy());
    }
}

TEST(RunBusy, QuittingTheApplicationCallsTheWorkOff)
{
    std::promise<void> started;
    std::future<void> startedDone = started.get_future();
    bool ended = true;
    bool stopSeen = false;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        ended = RunBusy([&](std::stop_token stop) {
            // Waits a minute unless called off.
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            started.set_value();
            wake.wait_for(lock, stop, std::chrono::minutes(1), [] { return false; });
            stopSeen = stop.stop_requested();
        });
    });
    QElapsedTimer sinceQuit;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, &context, [&] {
        if (sinceQuit.isValid() || startedDone.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        sinceQuit.start();
        QCoreApplication::quit();
    });
    script.start(20);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &context, [] { QCoreApplication::exit(3); });
    watchdog.start(30'000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(sinceQuit.isValid());
    // Not a speed figure: without the stop the work would wait its minute.
    EXPECT_LT(sinceQuit.elapsed(), 1000);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(IsBusy());
}

TEST(RunBusy, KeepsCommandsForAfterAndRefusesDrops)
{
    DropTarget target;
    std::vector<int> ran;
    EXPECT_FALSE(DeferWhileBusy([&] { ran.push_back(0); }));
    bool busyMeanwhile = false;
    bool deferred = false;
    bool dropAccepted = true;
    std::promise<void> meanwhileDone;
    std::future<void> waitForMeanwhile = meanwhileDone.get_future();
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        busyMeanwhile = IsBusy();
        deferred = DeferWhileBusy([&] { ran.push_back(1); }) && DeferWhileBusy([&] { ran.push_back(2); });
        QMimeData data;
        data.setText(QStringLiteral("dropped"));
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        dropAccepted = enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction;
        meanwhileDone.set_value();
    });
    EXPECT_TRUE(RunBusy([&](std::stop_token) { waitForMeanwhile.wait(); }));
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_TRUE(deferred);
    EXPECT_FALSE(dropAccepted);
    // Kept for after the return, then run in order.
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(handleEventsUntil([&] { return ran.size() >= 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
