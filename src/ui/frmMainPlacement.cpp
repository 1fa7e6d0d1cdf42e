// Where the main window first shows and how small it may get: its client size at creation,
// centred on the whole desktop with the frame counted, and a smallest outer size that holds
// whatever frame a window manager gives it. On a screen too small for that size (a small
// screen, a large scale factor) the window fits the screen instead and its contents scroll.
#include "frmMain.h"

#include <QFrame>
#include <QLayout>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateMinimumSize();
    if (!m_shownBefore) {
        m_shownBefore = true;
        placeOnDesktop();
        // A window manager's frame shows in no event of this widget when it leaves the window
        // where it was put, but the window is exposed once framed.
        if (QWindow* window = windowHandle())
            window->installEventFilter(this);
    }
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        updateMinimumSize();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        updateMinimumSize();
}

QMargins TForm1::frameMargins() const
{
    // The window's own account, read afresh from the platform: the widget's copy is brought up
    // to date only when the window moves or is resized, which a window manager framing it in
    // place does not do.
    const QWindow* window = windowHandle();
    return window ? window->frameMargins() : QMargins();
}

QSize TForm1::availableClientSize() const
{
    const QScreen* here = screen();
    if (!here)
        return {};
    const QMargins frame = frameMargins();
    return here->availableGeometry().size().shrunkBy(frame).expandedTo(QSize(0, 0));
}

void TForm1::setScrolling(bool on)
{
    if (on == (m_scroller != nullptr))
        return;
    if (on) {
        // The contents move, with their layout, into a scroll area that takes their place.
        auto* contents = new QWidget;
        contents->setObjectName(QStringLiteral("Form1Contents"));
        contents->setLayout(layout());
        m_scroller = new QScrollArea(this);
        m_scroller->setObjectName(QStringLiteral("Form1Scroller"));
        m_scroller->setFrameShape(QFrame::NoFrame);
        m_scroller->setWidgetResizable(true);
        m_scroller->setWidget(contents);
        auto* around = new QVBoxLayout(this);
        around->setContentsMargins(0, 0, 0, 0);
        around->addWidget(m_scroller);
        return;
    }
    QLayout* contentsLayout = m_scroller->widget()->layout();
    delete layout();
    setLayout(contentsLayout);
    delete m_scroller;
    m_scroller = nullptr;
}

void TForm1::updateMinimumSize()
{
    const QMargins frame = frameMargins();
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    QSize minimum = (kMinimumOuterSize - frameExtra).expandedTo(QSize(0, 0));
    const QSize available = availableClientSize();
    const bool cramped = available.isValid()
        && (minimum.width() > available.width() || minimum.height() > available.height());
    setScrolling(cramped);
    if (cramped) {
        m_scroller->widget()->setMinimumSize(minimum);
        minimum = minimum.boundedTo(available);
    }
    if (minimumSize() != minimum)
        setMinimumSize(minimum);
    // A window manager's frame is known only once it has taken the window, after the first
    // showing was sized and placed without it: size and place it again, once, for the frame.
    if (m_shownBefore && !m_framePlaced && !frame.isNull()) {
        m_framePlaced = true;
        placeOnDesktop();
    }
}

void TForm1::placeOnDesktop()
{
    QSize client = m_creationSize.expandedTo(minimumSize());
    if (m_scroller)
        client = client.boundedTo(availableClientSize());
    const QScreen* desktop = screen();
    if (!desktop) {
        resize(client);
        return;
    }
    const QMargins frame = frameMargins();
    const QRect area = desktop->virtualGeometry();
    const QSize outer = client.grownBy(frame);
    const int left = area.left() + std::max(0, (area.width() - outer.width()) / 2);
    const int top = area.top() + std::max(0, (area.height() - outer.height()) / 2);
    setGeometry(QRect(QPoint(left + frame.left(), top + frame.top()), client));
}
