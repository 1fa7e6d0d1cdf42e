#include "frmMain.h"

#include "ABOUT.h"

#include "BusyWork.h"
#include "ChartClient.h"
#include "ChartRequest.h"
#include "Clipboard.h"
#include "Exception.h"
#include "ExceptionHandler.h"
#include "MessageDialogs.h"
#include "NoPictureReason.h"
#include "ServiceRefusal.h"
#include "StoredPictures.h"
#include "SysUtils.h"
#include "TMemoryStream.h"
#include "TPngImage.h"
#include "TypedCharacter.h"
#include "ui_frmMain.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace {

// The level index the chart client turns into "L": no entry of the level list is chosen.
constexpr std::uint8_t kNoLevel = 255;

// Index of the entry whose text is exactly the combo box's text; -1 when the user has typed
// something that is no entry.
int chosenEntry(const QComboBox& combo)
{
    return combo.findText(combo.currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Decodes the chart service's answer into png. An answer that is no picture but in which the
// service said why it refused the request is reported with that reason instead of the
// decoder's words.
void loadAnswer(TPngImage& png, TMemoryStream& answer, const DownloadedResponse& response)
{
    try {
        png.LoadFromStream(answer);
    } catch (const Exception&) {
        if (std::optional<std::string> refusal = ServiceRefusalMessage(response, answer.Bytes()))
            throw Exception(std::move(*refusal));
        throw;
    }
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    m_creationSize = size();
    // Stored decoded with the program (the picture files are their sources): reading the files
    // would cost the start-up more than drawing the window.
    setWindowIcon(StoredIcon(u":/icons/glyphon.png"));
    const std::pair<QPushButton*, QStringView> glyphs[] = {
        {ui->btn1, u":/glyphs/generate.png"}, {ui->btn2, u":/glyphs/save.png"},
        {ui->btn3, u":/glyphs/clear.png"},    {ui->btn6, u":/glyphs/copy.png"},
        {ui->btn5, u":/glyphs/about.png"},    {ui->btn4, u":/glyphs/exit.png"},
    };
    for (const auto& [button, glyph] : glyphs)
        button->setIcon(StoredIcon(glyph));

    connect(ui->btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &TForm1::btn2Click);
    connect(ui->SaveQRCode1, &QAction::triggered, this, &TForm1::btn2Click);
    connect(ui->btn6, &QPushButton::clicked, this, &TForm1::CopyQRCode1Click);
    connect(ui->CopyQRCode1, &QAction::triggered, this, &TForm1::CopyQRCode1Click);
    connect(ui->btn3, &QPushButton::clicked, this, &TForm1::btn3Click);
    connect(ui->btn4, &QPushButton::clicked, this, &TForm1::btn4Click);
    connect(ui->btn5, &QPushButton::clicked, this, &TForm1::btn5Click);
    connect(ui->image2, &QWidget::customContextMenuRequested, this, &TForm1::image2ContextPopup);
    for (QLineEdit* field : {ui->edt1, ui->edt2, ui->edt3})
        field->installEventFilter(this);
    for (QComboBox* list : {ui->cbb1, ui->cbb2})
        list->installEventFilter(this);
    for (QPushButton* button : {ui->btn1, ui->btn2, ui->btn3, ui->btn4, ui->btn5, ui->btn6})
        button->installEventFilter(this);

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    pm1->addAction(ui->CopyQRCode1);
    pm1->addAction(ui->SaveQRCode1);
    ui->image2->setContextMenuPolicy(Qt::CustomContextMenu);

    ui->edt1->setFocus(Qt::OtherFocusReason);

    FormCreate();
}

TForm1::~TForm1() = default;

bool TForm1::deferredWhileBusy(void (TForm1::*command)())
{
    return DeferWhileBusy([form = QPointer<TForm1>(this), command] {
        if (form)
            (form->*command)();
    });
}

void TForm1::btn1Click()
{
    if (deferredWhileBusy(&TForm1::btn1Click))
        return;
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

        const std::string service = ChartServiceBase();
        DownloadedResponse response;
        const bool ended = RunBusy([&](std::stop_token stop) {
            FetchQRImage(width, height, levelIndex, margin, encoding, text, buffer, &response, std::move(stop));
        });
        // The program is quitting: whatever arrived is dropped.
        if (!ended)
            return;

        if (buffer.Size() > 0) {
            buffer.SetPosition(0);
            loadAnswer(png, buffer, response);
            ui->image2->setPicture(png);
        } else {
            ui->image2->setEmptyText(QString::fromStdString(NoPictureReason(service, response)));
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
    if (deferredWhileBusy(&TForm1::btn2Click))
        return;
    if (!ui->image2->hasPicture()) {
        ShowWarning(QStringLiteral("No QR image to save !"));
        return;
    }
    if (saveDialog()->exec() != QDialog::Accepted)
        return;
    const QString path = saveDialog()->selectedFiles().value(0);
    if (path.isEmpty())
        return;
    // The next Save starts from this path, also when this one fails.
    presetSavePath(path);
    try {
        ui->image2->picture().SaveToFile(path.toStdString());
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TForm1::btn3Click()
{
    if (deferredWhileBusy(&TForm1::btn3Click))
        return;
    ui->mmo1->clear();
    ui->image2->clear();
    ui->edt1->setText(QStringLiteral("150"));
    ui->edt2->setText(QStringLiteral("150"));
    ui->edt3->setText(QStringLiteral("2"));
    ui->cbb1->setCurrentIndex(0);
    ui->cbb1->setEditText(ui->cbb1->itemText(0));
    ui->cbb2->setCurrentIndex(0);
    ui->cbb2->setEditText(ui->cbb2->itemText(0));
}

void TForm1::CopyQRCode1Click()
{
    if (deferredWhileBusy(&TForm1::CopyQRCode1Click))
        return;
    if (!ui->image2->hasPicture()) {
        ShowWarning(QStringLiteral("No QR image to copy !"));
        return;
    }
    try {
        CurrentClipboard().setImage(ui->image2->image());
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TForm1::FormCreate()
{
    btn1Click();
}

void TForm1::btn4Click()
{
    if (deferredWhileBusy(&TForm1::btn4Click))
        return;
    close();
}

void TForm1::btn5Click()
{
    if (deferredWhileBusy(&TForm1::btn5Click))
        return;
    if (m_aboutBox)
        m_aboutBox->showModalBox();
}

void TForm1::setAboutBox(TAboutBox* box)
{
    m_aboutBox = box;
}

QFileDialog* TForm1::saveDialog()
{
    if (dlgSave1)
        return dlgSave1;
    dlgSave1 = new QFileDialog(this, QStringLiteral("Save QR Image"));
    dlgSave1->setObjectName(QStringLiteral("dlgSave1"));
    dlgSave1->setAcceptMode(QFileDialog::AcceptSave);
    dlgSave1->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog, the same on every desktop; the path is used as chosen, without an added
    // extension or an overwrite question.
    dlgSave1->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dlgSave1->setNameFilter(QStringLiteral("PNG files (*.png)"));
    dlgSave1->setDefaultSuffix(QString());
    dlgSave1->setSizeGripEnabled(true);
    dlgSave1->selectFile(QStringLiteral("QRCode.png"));
    connect(dlgSave1, &QDialog::finished, this, &TForm1::dlgSave1Close);
    return dlgSave1;
}

void TForm1::dlgSave1Close()
{
    // The file-name field's completion list is a window of its own, which stays open when the
    // dialog closes while it shows (Enter on a completed name): left there, it would float over
    // this window and swallow the next click.
    for (const QCompleter* completer : dlgSave1->findChildren<QCompleter*>()) {
        if (QAbstractItemView* list = completer->popup())
            list->hide();
    }
}

void TForm1::presetSavePath(const QString& path)
{
    // The dialog cannot open a folder that does not exist: it then opens the nearest existing
    // one with the rest of the path as the typed name, which still gives back the same path.
    QDir folder = QFileInfo(path).absoluteDir();
    while (!folder.exists() && folder.cdUp()) {
    }
    QFileDialog* dialog = saveDialog();
    if (folder == QFileInfo(path).absoluteDir()) {
        dialog->selectFile(path);
        return;
    }
    dialog->setDirectory(folder);
    dialog->selectFile(folder.relativeFilePath(path));
}

void TForm1::image2ContextPopup(const QPoint& position)
{
    pm1->popup(ui->image2->mapToGlobal(position));
}

bool TForm1::filterKey(QLineEdit* field, QKeyEvent& event)
{
    char16_t key = TypedCharacter(event);
    if (key == 0)
        return false;
    if (event.type() == QEvent::ShortcutOverride) {
        // Claim the key, so that it arrives as a key press (and meets the filter) instead of
        // running the field's own shortcut, such as Ctrl+V for paste.
        event.accept();
        return true;
    }
    edt1KeyPress(field, key);
    return key == 0;
}

bool TForm1::pressOnEnter(QPushButton* button, const QKeyEvent& event)
{
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    if (!enter || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Holding the key down presses once.
    if (!event.isAutoRepeat())
        button->click();
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        updateMinimumSize();
        return false;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        if (auto* field = qobject_cast<QLineEdit*>(watched))
            return filterKey(field, *static_cast<QKeyEvent*>(event));
    }
    // Enter presses the focused button, as Space does. Qt's buttons take Enter only when they
    // are default buttons, whose look (a tinted face when focused) these buttons do not have.
    if (event->type() == QEvent::KeyPress) {
        if (auto* button = qobject_cast<QPushButton*>(watched))
            return pressOnEnter(button, *static_cast<QKeyEvent*>(event));
    }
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

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_shownBefore && !isActiveWindow())
        m_deactivatedBefore = true;
}
