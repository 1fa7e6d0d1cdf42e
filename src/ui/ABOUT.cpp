#include "ABOUT.h"

#include "Shell.h"
#include "StoredPictures.h"
#include "TAboutImage.h"
#include "TAboutLabel.h"
#include "ui_ABOUT.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace {

// Hands the hint of sender, when it is a Link, to the shell; ignores any other sender.
template <typename Link>
void openHintOf(QObject* sender)
{
    if (auto* link = qobject_cast<Link*>(sender))
        CurrentShell().openAddress(link->toolTip());
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    // Stored decoded with the program, as the main window's glyphs are.
    ui->btn1->setIcon(StoredIcon(u":/about/ok.png"));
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
    openHintOf<QLabel>(Sender);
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
    openHintOf<TAboutImage>(Sender);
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
    openHintOf<TAboutImage>(Sender);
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
