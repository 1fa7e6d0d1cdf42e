// The generated form first: its setupUi names its parameter Form1, like the global below.
#include "ui_frmMain.h"

#include "frmMain.h"

#include "ChartClient.h"
#include "Exception.h"
#include "ExceptionHandler.h"
#include "MessageDialogs.h"
#include "SysUtils.h"
#include "TMemoryStream.h"
#include "TPngImage.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

#include <cstdint>
#include <exception>

TForm1* Form1 = nullptr;

namespace {

// The level index the chart client turns into "L": no entry of the level list is chosen.
constexpr std::uint8_t kNoLevel = 255;

// Index of the entry whose text is exactly the combo box's text; -1 when the user has typed
// something that is no entry.
int chosenEntry(const QComboBox& combo)
{
    return combo.findText(combo.currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);

    connect(ui->btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &TForm1::btn2Click);
    connect(ui->SaveQRCode1, &QAction::triggered, this, &TForm1::btn2Click);
    connect(ui->btn6, &QPushButton::clicked, this, &TForm1::CopyQRCode1Click);
    connect(ui->CopyQRCode1, &QAction::triggered, this, &TForm1::CopyQRCode1Click);
    connect(ui->btn3, &QPushButton::clicked, this, &TForm1::btn3Click);
    connect(ui->btn4, &QPushButton::clicked, this, &TForm1::btn4Click);
    connect(ui->btn5, &QPushButton::clicked, this, &TForm1::btn5Click);
    for (QLineEdit* field : {ui->edt1, ui->edt2, ui->edt3})
        field->installEventFilter(this);
    for (QComboBox* list : {ui->cbb1, ui->cbb2})
        list->installEventFilter(this);

    ui->edt1->setFocus(Qt::OtherFocusReason);

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::btn1Click()
{
    ui->image2->clear();
    TMemoryStream buffer;
    TPngImage png;
    try {
        const std::u16string margin = ui->edt3->text().toStdU16String();
        const int encodingEntry = chosenEntry(*ui->cbb2);
        const std::u16string encoding
            = encodingEntry < 0 ? std::u16string() : ui->cbb2->itemText(encodingEntry).toStdU16String();
        const std::u16string text = ui->mmo1->text().toStdU16String();
        const int levelEntry = chosenEntry(*ui->cbb1);
        const std::uint8_t levelIndex = levelEntry < 0 ? kNoLevel : static_cast<std::uint8_t>(levelEntry);
        // Height before width: when both are bad, the message names the height.
        const auto height = static_cast<std::uint16_t>(StrToInt(Trim(ui->edt2->text().toStdU16String())));
        const auto width = static_cast<std::uint16_t>(StrToInt(Trim(ui->edt1->text().toStdU16String())));

        FetchQRImage(width, height, levelIndex, margin, encoding, text, buffer);

        if (buffer.Size() > 0) {
            buffer.SetPosition(0);
            png.LoadFromStream(buffer);
            ui->image2->setPicture(png);
        }
    } catch (const Exception& e) {
        ShowMessage(QString::fromStdString(e.message()));
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TForm1::edt1KeyPress(QLineEdit*, char16_t& key)
{
    if (key == 8 || (key >= u'0' && key <= u'9'))
        return;
    ShowMessage(QStringLiteral("Invalid key"));
    key = 0;
}

void TForm1::btn2Click()
{
}

void TForm1::btn3Click()
{
}

void TForm1::CopyQRCode1Click()
{
}

void TForm1::FormCreate()
{
    btn1Click();
}

void TForm1::btn4Click()
{
    close();
}

void TForm1::btn5Click()
{
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // A field selects its whole text when the window is first activated with the focus in
        // it; keyboard focus changes select by themselves, mouse clicks do not.
        const auto* focus = static_cast<QFocusEvent*>(event);
        if (focus->reason() == Qt::ActiveWindowFocusReason && !m_deactivatedBefore) {
            if (auto* field = qobject_cast<QLineEdit*>(watched))
                field->selectAll();
            else if (auto* list = qobject_cast<QComboBox*>(watched); list && list->lineEdit())
                list->lineEdit()->selectAll();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateMinimumSize();
    if (!m_shownBefore) {
        m_shownBefore = true;
        placeOnDesktop();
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

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_shownBefore && !isActiveWindow())
        m_deactivatedBefore = true;
}

void TForm1::updateMinimumSize()
{
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    const QSize minimum = (kMinimumOuterSize - frameExtra).expandedTo(QSize(0, 0));
    if (minimumSize() != minimum)
        setMinimumSize(minimum);
}

void TForm1::placeOnDesktop()
{
    const QScreen* desktop = screen();
    if (!desktop)
        return;
    const QRect area = desktop->virtualGeometry();
    const QSize outer = frameGeometry().size();
    const int left = area.left() + std::max(0, (area.width() - outer.width()) / 2);
    const int top = area.top() + std::max(0, (area.height() - outer.height()) / 2);
    move(left, top);
}
