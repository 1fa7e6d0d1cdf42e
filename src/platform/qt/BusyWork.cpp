#include "BusyWork.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Shows the wait cursor while it lives, once shown.
class WaitCursor {
public:
    WaitCursor() = default;
    ~WaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void show()
    {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_shown = true;
    }

private:
    bool m_shown = false;
};

// How often the end of the work is looked for besides each time the loop is about to wait.
constexpr std::chrono::milliseconds kEndLookInterval{50};

// What arrived while busy and waits for the end: an event for its receiver, or a command.
struct Kept {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
    std::function<void()> command;
};

int g_depth = 0;
std::vector<Kept> g_kept;

// Watches every event of the user-interface thread while busy: the input that Qt's own holding
// of user input lets through is kept for later or refused here.
class InputHolder : public QObject {
public:
    InputHolder() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHolder() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
    }
    InputHolder(const InputHolder&) = delete;
    InputHolder& operator=(const InputHolder&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            // Refused: the source sees no target here, and nothing is dropped.
            auto* drop = static_cast<QDropEvent*>(event);
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
            return true;
        }
        case QEvent::InputMethod:
            g_kept.push_back({watched, std::unique_ptr<QEvent>(event->clone()), {}});
            return true;
        default:
            return false;
        }
    }
};

// Hands everything kept to the event loop, in order: events posted to their receivers,
// commands queued behind them.
void deliverKept()
{
    std::vector<Kept> kept = std::exchange(g_kept, {});
    for (Kept& each : kept) {
        if (each.event) {
            if (each.receiver)
                QCoreApplication::postEvent(each.receiver, each.event.release());
        } else {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(each.command), Qt::QueuedConnection);
        }
    }
}

}  // namespace

bool IsBusy() noexcept
{
    return g_depth > 0;
}

bool DeferWhileBusy(std::function<void()> command)
{
    if (!IsBusy())
        return false;
    g_kept.push_back({nullptr, nullptr, std::move(command)});
    return true;
}

bool RunBusy(const std::function<void(std::stop_token)>& work)
{
    QEventLoop loop;
    WaitCursor cursor;
    QTimer busy;
    busy.setSingleShot(true);
    QObject::connect(&busy, &QTimer::timeout, &loop, [&cursor] { cursor.show(); });

    std::stop_source stop;
    std::atomic<bool> ended{false};
    std::exception_ptr failure;
    // The worker only sets a flag and wakes this thread, which looks at the flag each time
    // before it waits: nothing passes between the threads but the flag, so the end is seen
    // even when work ends before the loop runs.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const auto quitOnceEnded = [&loop, &ended] {
        if (ended.load(std::memory_order_acquire))
            loop.quit();
    };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, quitOnceEnded);
    // Where the loop never comes to wait (events posted without a break), a look now and then.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, quitOnceEnded);
    look.start(kEndLookInterval);
    std::thread worker([&work, &failure, &ended, dispatcher, token = stop.get_token()] {
        try {
            work(token);
        } catch (...) {
            failure = std::current_exception();
        }
        ended.store(true, std::memory_order_release);
        dispatcher->wakeUp();
    });
    ++g_depth;
    bool finished = false;
    {
        InputHolder holder;
        busy.start(kBusyCursorDelay);
        try {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        } catch (...) {
            stop.request_stop();
            worker.join();
            --g_depth;
            throw;
        }
        // The loop also ends when the application is told to quit: the work is then called off.
        finished = ended.load(std::memory_order_acquire);
        if (!finished)
            stop.request_stop();
        worker.join();
    }
    --g_depth;
    if (!finished) {
        if (g_depth == 0)
            g_kept.clear();
        return false;
    }
    if (g_depth == 0)
        deliverKept();
    if (failure)
        std::rethrow_exception(failure);
    return true;
}
