#include "BusyWork.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>

#include <exception>
#include <thread>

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

}  // namespace

void RunBusy(const std::function<void()>& work)
{
    QEventLoop loop;
    WaitCursor cursor;
    QTimer busy;
    busy.setSingleShot(true);
    QObject::connect(&busy, &QTimer::timeout, &loop, [&cursor] { cursor.show(); });

    std::exception_ptr failure;
    // The quit is posted to this thread, so the loop sees it even when work ends before it runs.
    std::thread worker([&work, &failure, &loop] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    busy.start(kBusyCursorDelay);
    try {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } catch (...) {
        worker.join();
        throw;
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
