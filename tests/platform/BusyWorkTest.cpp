// Work kept off the user-interface thread: its end, its failure, being called off when the
// application quits, and what arrives meanwhile.
#include "BusyWork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QDropEvent>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <vector>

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

}  // namespace

class TestBusyWork : public QObject {
    Q_OBJECT

private slots:
    void returnsWhenWorkEnds_data();
    void returnsWhenWorkEnds();
    void quittingCallsTheWorkOff();
    void commandsAndDropsMeanwhile();
};

void TestBusyWork::returnsWhenWorkEnds_data()
{
    QTest::addColumn<bool>("throws");
    QTest::newRow("work ends") << false;
    QTest::newRow("work throws") << true;
}

void TestBusyWork::returnsWhenWorkEnds()
{
    QFETCH(bool, throws);
    int result = 0;
    bool thrown = false;
    bool ended = false;
    try {
        ended = RunBusy([&](std::stop_token) {
            result = 42;
            if (throws)
                throw std::runtime_error("failed on the worker");
        });
    } catch (const std::runtime_error& e) {
        thrown = QByteArray(e.what()) == "failed on the worker";
    }
    QCOMPARE(result, 42);
    QCOMPARE(thrown, throws);
    QCOMPARE(ended, !throws);
    QVERIFY(!IsBusy());
}

void TestBusyWork::quittingCallsTheWorkOff()
{
    std::promise<void> started;
    std::future<void> startedDone = started.get_future();
    bool ended = true;
    bool stopSeen = false;
    QTimer::singleShot(0, QCoreApplication::instance(), [&] {
        ended = RunBusy([&](std::stop_token stop) {
            // Waits a minute unless called off.
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            started.set_value();
            stopSeen = wake.wait_for(lock, stop, std::chrono::minutes(1), [] { return false; }) || stop.stop_requested();
        });
    });
    QElapsedTimer sinceQuit;
    QTimer script;
    connect(&script, &QTimer::timeout, QCoreApplication::instance(), [&] {
        if (sinceQuit.isValid() || startedDone.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        sinceQuit.start();
        QCoreApplication::quit();
    });
    script.start(20);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::exit(3); });
    watchdog.start(30'000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(sinceQuit.isValid());
    QVERIFY2(sinceQuit.elapsed() < 1000, qPrintable(QString::number(sinceQuit.elapsed())));
    QVERIFY(!ended);
    QVERIFY(stopSeen);
    QVERIFY(!IsBusy());
}

void TestBusyWork::commandsAndDropsMeanwhile()
{
    DropTarget target;
    std::vector<int> ran;
    QVERIFY(!DeferWhileBusy([&] { ran.push_back(0); }));
    bool dropAccepted = true;
    std::promise<void> meanwhileDone;
    std::future<void> waitForMeanwhile = meanwhileDone.get_future();
    QTimer::singleShot(0, QCoreApplication::instance(), [&] {
        QVERIFY(IsBusy());
        QVERIFY(DeferWhileBusy([&] { ran.push_back(1); }));
        QVERIFY(DeferWhileBusy([&] { ran.push_back(2); }));
        QMimeData data;
        data.setText(QStringLiteral("dropped"));
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        dropAccepted = enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction;
        meanwhileDone.set_value();
    });
    const bool ended = RunBusy([&](std::stop_token) { waitForMeanwhile.wait(); });
    QVERIFY(ended);
    QVERIFY(!dropAccepted);
    // Kept for after the return, then run in order.
    QVERIFY(ran.empty());
    QTRY_COMPARE(ran, (std::vector<int>{1, 2}));
}

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    TestBusyWork test;
    return QTest::qExec(&test, argc, argv);
}

#include "BusyWorkTest.moc"
