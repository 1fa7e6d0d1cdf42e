#include "ABOUT.h"

#include "Shell.h"
#include "ui_ABOUT.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <utility>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    // A fixed dialog frame: a title bar with the system menu and close button, nothing to
    // resize, minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());

    // The link targets are kept as the controls' hints, which this box never shows.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    connect(ui->btn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->lbl1, &TAboutLabel::click, this, &TAboutBox::lbl1Click);
    connect(ui->lbl1, &TAboutLabel::mouseEnter, this, &TAboutBox::lbl1MouseEnter);
    connect(ui->lbl1, &TAboutLabel::mouseLeave, this, &TAboutBox::lbl1MouseLeave);
    connect(ui->image2, &TAboutImage::click, this, &TAboutBox::image2Click);
    connect(ui->image2, &TAboutImage::mouseEnter, this, &TAboutBox::image2MouseEnter);
    connect(ui->image2, &TAboutImage::mouseLeave, this, &TAboutBox::image2MouseLeave);
    connect(ui->image3, &TAboutImage::click, this, &TAboutBox::image3Click);
    connect(ui->image3, &TAboutImage::mouseEnter, this, &TAboutBox::image3MouseEnter);
    connect(ui->image3, &TAboutImage::mouseLeave, this, &TAboutBox::image3MouseLeave);
}

TAboutBox::~TAboutBox() = default;

int TAboutBox::showModalBox()
{
    placeForShowing();
    ui->btn1->setFocus();
    return exec();
}

void TAboutBox::lbl1Click(QObject* Sender)
{
    if (auto* label = qobject_cast<QLabel*>(Sender))
        CurrentShell().openAddress(label->toolTip());
}

void TAboutBox::lbl1MouseEnter(QObject*)
{
    ui->lbl1->setCursor(Qt::PointingHandCursor);
}

void TAboutBox::lbl1MouseLeave(QObject*)
{
    ui->lbl1->setCursor(Qt::ArrowCursor);
}

void TAboutBox::image2Click(QObject* Sender)
{
    if (auto* image = qobject_cast<TAboutImage*>(Sender))
        CurrentShell().openAddress(image->toolTip());
}

void TAboutBox::image2MouseEnter(QObject*)
{
    ui->image2->setCursor(Qt::PointingHandCursor);
}

void TAboutBox::image2MouseLeave(QObject*)
{
    ui->image2->setCursor(Qt::ArrowCursor);
}

void TAboutBox::image3Click(QObject* Sender)
{
    if (auto* image = qobject_cast<TAboutImage*>(Sender))
        CurrentShell().openAddress(image->toolTip());
}

void TAboutBox::image3MouseEnter(QObject*)
{
    ui->image3->setCursor(Qt::PointingHandCursor);
}

void TAboutBox::image3MouseLeave(QObject*)
{
    ui->image3->setCursor(Qt::ArrowCursor);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // Escape would reject the dialog; this box closes only through OK or its window frame.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ui->btn1->setFocus();
}

void TAboutBox::hideEvent(QHideEvent* event)
{
    m_lastPosition = pos();
    QDialog::hideEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        return true;
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::placeForShowing()
{
    if (m_placed) {
        move(m_lastPosition);
        return;
    }
    m_placed = true;

    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = owner ? owner->frameGeometry() : screen->availableGeometry();

    // The frame is not known before the first showing; the owner's frame is the best guess
    // for what the window manager will add around this box.
    QSize frameExtra(0, 0);
    if (owner)
        frameExtra = owner->frameGeometry().size() - owner->geometry().size();
    const QSize frame = size() + frameExtra;

    QPoint topLeft = area.topLeft() + QPoint((area.width() - frame.width()) / 2,
                                             (area.height() - frame.height()) / 2);
    // Keep the frame on the owner's screen, its title bar above all.
    const QRect screenArea = screen->availableGeometry();
    topLeft.setX(std::max(screenArea.left(), std::min(topLeft.x(), screenArea.right() + 1 - frame.width())));
    topLeft.setY(std::max(screenArea.top(), std::min(topLeft.y(), screenArea.bottom() + 1 - frame.height())));
    move(topLeft);
}

void ClickTracker::press(const QMouseEvent& event)
{
    m_pressed = event.button() == Qt::LeftButton;
}

bool ClickTracker::release(const QWidget& control, const QMouseEvent& event)
{
    const bool wasPressed = std::exchange(m_pressed, false);
    return wasPressed && event.button() == Qt::LeftButton && control.rect().contains(event.position().toPoint());
}

TAboutImage::TAboutImage(QWidget* parent) : QWidget(parent) {}

void TAboutImage::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    update();
}

void TAboutImage::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void TAboutImage::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    const QSize shown = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target = QStyle::alignedRect(layoutDirection(), m_alignment, shown, rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_picture);
}

void TAboutImage::mousePressEvent(QMouseEvent* event)
{
    m_click.press(*event);
}

void TAboutImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_click.release(*this, *event))
        emit click(this);
}

void TAboutImage::enterEvent(QEnterEvent*)
{
    emit mouseEnter(this);
}

void TAboutImage::leaveEvent(QEvent*)
{
    emit mouseLeave(this);
}

TAboutLabel::TAboutLabel(QWidget* parent) : QLabel(parent) {}

void TAboutLabel::mousePressEvent(QMouseEvent* event)
{
    m_click.press(*event);
}

void TAboutLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_click.release(*this, *event))
        emit click(this);
}

void TAboutLabel::enterEvent(QEnterEvent*)
{
    emit mouseEnter(this);
}

void TAboutLabel::leaveEvent(QEvent*)
{
    emit mouseLeave(this);
}
