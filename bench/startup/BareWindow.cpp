// The yardstick for the program's start-up: a bare top-level Qt Widgets window of the main
// window's size, with nothing in it. It quits once its first frame is painted.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// A top-level widget that quits the application once its first paint has been handled.
class BareWindow : public QWidget {
protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return handled;
    }

private:
    bool m_painted = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(560, 344);
    window.show();
    return QApplication::exec();
}
