// The main window's Save, Copy, key filter and Clear.
#include "FakeChartService.h"
#include "FormTesting.h"
#include "RecordingServices.h"

#include "ChartRequest.h"
#include "QrDecode.h"
#include "StartUp.h"
#include "TApplication.h"
#include "TImage.h"
#include "TMemo.h"
#include "frmMain.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

// The text every decoded picture in these tests must carry: the form's start-up picture holds it,
// and neither Copy nor Save alters the encoded text.
const QString kStartText = QStringLiteral("http://tallowick.github.io/glyphon/\r\n");

// Gives an empty array when the file cannot be opened, so a path that was never created compares
// equal to an empty expected content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns an errno value into the local-8-bit system message, the same wording the form's "Cannot
// create file" error is expected to end with.
QString systemDescription(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Answers the save dialog whenever it opens: notes the preset path, then types name (when not
// empty) into its file-name field and presses Enter, or cancels when name is empty.
class SaveDialogDriver : public QObject {
public:
    // The click on Save runs the dialog inside its own event loop and only returns after it
    // closes, so the driver polls from a 10 ms timer that keeps firing inside that loop.
    explicit SaveDialogDriver(TForm1& form)
        : m_dialog(form.saveDialog())
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(10);
    }

    QString name;         // what to type; empty cancels
    int opened = 0;       // how many times the dialog was seen open
    QString preset;       // the path it offered last time
    QString presetName;   // the text of its file-name field last time

private:
    // When it gets past the first check the dialog is visible, so the comparison reduces to
    // m_handled; it keeps successive ticks from answering one opening twice.
    void poll()
    {
        if (!m_dialog || !m_dialog->isVisible() || m_handled == m_dialog->isVisible())
            return;
        m_handled = true;
        ++opened;
        // value(0) yields an empty string when nothing is selected, instead of failing on an empty
        // list.
        preset = m_dialog->selectedFiles().value(0);
        // The field is looked up by object name inside Qt's widget-based dialog; if it is absent
        // the dialog is cancelled, whatever name holds.
        auto* field = m_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        presetName = field ? field->text() : QString();
        if (name.isEmpty() || !field) {
            m_dialog->reject();
        } else {
            field->setText(name);
            QTest::keyClick(field, Qt::Key_Return);
        }
        // The flag is cleared on the next event-loop turn rather than at once, so that the
        // following opening, such as a second Save in the same test, is counted and answered
        // again.
        QTimer::singleShot(0, this, [this] { m_handled = false; });
    }

    QFileDialog* m_dialog;
    QTimer m_poll;
    // True from answering an opening until the queued reset runs.
    bool m_handled = false;
};

}  // namespace

// Qt Test calls init before and cleanup after each test function and each data row, so every row
// gets fresh fakes and an empty temporary folder.
class TestFrmMainCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noPictureWarns_data();
    void noPictureWarns();
    void save_data();
    void save();
    void saveThatCannotCreateTheFile_data();
    void saveThatCannotCreateTheFile();
    void saveCancelledWritesNothing();
    void secondSavePresetsTheFirstPath();
    void copyPutsThePictureOnTheClipboard_data();
    void copyPutsThePictureOnTheClipboard();
    void pictureMenuOpensWithOrWithoutPicture_data();
    void pictureMenuOpensWithOrWithoutPicture();

    void keyFilter_data();
    void keyFilter();
    void menuPasteIsNotFilteredButLimited();

    void clearResetsEverything();

private:
    // Recorders the form's requests, message boxes and clipboard writes land in; tests read them
    // after acting on the form.
    std::unique_ptr<FakeChartService> m_service;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<RecordingClipboard> m_clipboard;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFrmMainCommands::init()
{
    m_service = std::make_unique<FakeChartService>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_clipboard = std::make_unique<RecordingClipboard>();
    m_dir = std::make_unique<QTemporaryDir>();
    // Without a usable temporary folder the file-writing tests cannot run, so the row fails here.
    QVERIFY(m_dir->isValid());
}

void TestFrmMainCommands::cleanup()
{
    m_clipboard.reset();
    m_dialogs.reset();
    m_service.reset();
    // Destroying the temporary folder deletes it with its contents; this needs write permission on
    // every folder inside it.
    m_dir.reset();
}

void TestFrmMainCommands::noPictureWarns_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("warning");
    QTest::newRow("Save button") << "btn2" << "No QR image to save !";
    QTest::newRow("Save menu item") << "SaveQRCode1" << "No QR image to save !";
    QTest::newRow("Copy button") << "btn6" << "No QR image to copy !";
    QTest::newRow("Copy menu item") << "CopyQRCode1" << "No QR image to copy !";
}

void TestFrmMainCommands::noPictureWarns()
{
    QFETCH(QString, source);
    QFETCH(QString, warning);
    // An OK reply with an empty body leaves the form without a picture, which the next check
    // confirms before any command is tried.
    m_service->answerWith(testsupport::Reply::ok({}));
    TForm1 form;
    QVERIFY(!child<TImage>(form, "image2")->hasPicture());
    SaveDialogDriver driver(form);

    // Each row names either a push button or a menu action; a name that is not a button is taken
    // to be an action.
    if (auto* button = form.findChild<QPushButton*>(source))
        button->click();
    else
        form.findChild<QAction*>(source)->trigger();

    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, MessageKind::Warning);
    QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("Warning"));
    QCOMPARE(m_dialogs->shown[0].text, warning);
    // With no picture the save dialog must never open, and Copy must put nothing on the clipboard.
    QCOMPARE(driver.opened, 0);
    QVERIFY(m_clipboard->images.isEmpty());
}

void TestFrmMainCommands::save_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    // A null array means no file is made; a non-null one is written to the path first, so the row
    // checks that Save overwrites it.
    QTest::addColumn<QByteArray>("earlier");  // a file already at that path, or null
    QTest::newRow("name without extension") << "btn2" << "code" << QByteArray();
    QTest::newRow("other extension holds PNG") << "btn2" << "code.jpg" << QByteArray();
    QTest::newRow("replaces an existing file") << "btn2" << "QRCode.png" << QByteArray("not a picture");
    QTest::newRow("from the menu") << "SaveQRCode1" << "menu.png" << QByteArray();
}

void TestFrmMainCommands::save()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QByteArray, earlier);
    TForm1 form;
    QVERIFY(child<TImage>(form, "image2")->hasPicture());
    const QString path = m_dir->filePath(name);
    if (!earlier.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    SaveDialogDriver driver(form);
    // The full path is typed into the dialog's file-name field, so the file lands in the temporary
    // folder whatever folder the dialog showed.
    driver.name = path;

    if (auto* button = form.findChild<QPushButton*>(source))
        button->click();
    else
        form.findChild<QAction*>(source)->trigger();

    QCOMPARE(driver.opened, 1);
    // The dialog's file-name field is preset to the default name on the first Save of a fresh
    // form.
    QCOMPARE(driver.presetName, QStringLiteral("QRCode.png"));
    QVERIFY(m_dialogs->shown.isEmpty());
    const QByteArray written = readAll(path);
    // Whatever extension the chosen name has, for example "code.jpg", the bytes written must start
    // with the PNG signature.
    QVERIFY(written.startsWith("\x89PNG\r\n\x1a\n"));
    const auto decoded = glyphon::test::decodeQrPng(written.toStdString());
    QVERIFY(decoded.found);
    QCOMPARE(QString::fromStdString(decoded.text), kStartText);
    // 150 by 150 is the default width and height the fields hold, the same values Clear restores.
    QCOMPARE(QSize(decoded.imageWidth, decoded.imageHeight), QSize(150, 150));
    // Exactly that name: nothing else appeared beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{name});
}

void TestFrmMainCommands::saveThatCannotCreateTheFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    // Each row builds one way for file creation to fail and names the errno whose system message
    // the error box must end with.
    QTest::newRow("read-only file") << "read-only file" << EACCES;
    QTest::newRow("folder that is a file") << "folder that is a file" << ENOTDIR;
    QTest::newRow("missing folder") << "missing folder" << ENOENT;
    QTest::newRow("unwritable folder") << "unwritable folder" << EACCES;
}

void TestFrmMainCommands::saveThatCannotCreateTheFile()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    // Root passes permission bits, so the folder would be writable and the save would succeed.
    if (kind == QLatin1String("unwritable folder") && geteuid() == 0)
        QSKIP("Folder permissions do not hold for root");

    QString path;
    QByteArray before;
    if (kind == QLatin1String("read-only file")) {
        path = m_dir->filePath(QStringLiteral("locked.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        before = "earlier contents";
        file.write(before);
        file.close();
        // Read access only, for everyone, so opening the existing file for writing fails with
        // EACCES.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (kind == QLatin1String("folder that is a file")) {
        // Opening for writing creates an empty plain file; a path through it, "plain/code.png",
        // then fails with ENOTDIR.
        QFile file(m_dir->filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = m_dir->filePath(QStringLiteral("plain/code.png"));
    } else if (kind == QLatin1String("missing folder")) {
        path = m_dir->filePath(QStringLiteral("nowhere/code.png"));
    } else {
        const QString folder = m_dir->filePath(QStringLiteral("closed"));
        QVERIFY(QDir().mkdir(folder));
        // The owner can list and enter the folder but not create entries in it, so creating
        // code.png fails with EACCES.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        path = folder + QStringLiteral("/code.png");
    }

    TForm1 form;
    SaveDialogDriver driver(form);
    driver.name = path;
    child<QPushButton>(form, "btn2")->click();

    QCOMPARE(driver.opened, 1);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, MessageKind::Error);
    QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("QR Codes Generator"));
    QCOMPARE(m_dialogs->shown[0].text,
             QStringLiteral("Cannot create file \"%1\". %2.").arg(path, systemDescription(error)));
    // The read-only file keeps its earlier contents; in the other cases nothing was created, so
    // both sides are empty.
    QCOMPARE(readAll(path), before);
    // A failed save leaves the picture in place.
    QVERIFY(child<TImage>(form, "image2")->hasPicture());

    // The next Save offers the path that failed.
    driver.name.clear();
    // With name cleared the driver cancels, so this Save only reports what path the dialog was
    // preset to.
    child<QPushButton>(form, "btn2")->click();
    QCOMPARE(driver.opened, 2);
    // The failed path is still offered, so the form keeps the path chosen even when writing to it
    // did not succeed.
    QCOMPARE(driver.preset, path);
    // Gives the folder back owner write access so cleanup can remove it; for the other rows this
    // only touches the temporary folder itself or a path that does not exist.
    QFile::setPermissions(QFileInfo(path).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestFrmMainCommands::saveCancelledWritesNothing()
{
    TForm1 form;
    // Starting the dialog in the temporary folder makes the offered path predictable: that folder
    // joined with the default name.
    form.saveDialog()->setDirectory(m_dir->path());
    SaveDialogDriver driver(form);
    child<QPushButton>(form, "btn2")->click();
    QCOMPARE(driver.opened, 1);
    const QString offered = driver.preset;
    QCOMPARE(offered, m_dir->filePath(QStringLiteral("QRCode.png")));
    // Cancelling creates nothing and shows no message.
    QVERIFY(QDir(m_dir->path()).isEmpty());
    QVERIFY(m_dialogs->shown.isEmpty());

    child<QPushButton>(form, "btn2")->click();
    QCOMPARE(driver.opened, 2);
    // A cancelled Save leaves the preset unchanged for the next one.
    QCOMPARE(driver.preset, offered);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestFrmMainCommands::secondSavePresetsTheFirstPath()
{
    TForm1 form;
    SaveDialogDriver driver(form);
    const QString first = m_dir->filePath(QStringLiteral("first.png"));
    driver.name = first;
    child<QPushButton>(form, "btn2")->click();
    QVERIFY(QFileInfo::exists(first));

    // Clear keeps the preset; Save then only warns.
    child<QPushButton>(form, "btn3")->click();
    // After Clear there is no picture, so Save warns without opening the dialog, and the count
    // stays at 1.
    child<QPushButton>(form, "btn2")->click();
    QCOMPARE(driver.opened, 1);
    // Generating again gives Save a picture to write.
    child<QPushButton>(form, "btn1")->click();

    driver.name = m_dir->filePath(QStringLiteral("second.png"));
    child<QPushButton>(form, "btn2")->click();
    QCOMPARE(driver.opened, 2);
    QCOMPARE(driver.preset, first);
    // Both the full path and the file-name field come from the earlier successful save, not from
    // the default name.
    QCOMPARE(driver.presetName, QStringLiteral("first.png"));
    QVERIFY(QFileInfo::exists(driver.name));
}

void TestFrmMainCommands::copyPutsThePictureOnTheClipboard_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("size");
    // The second row uses a non-square size to show that the copied image keeps the width and
    // height typed into the fields.
    QTest::newRow("Copy button") << "btn6" << QSize(150, 150);
    QTest::newRow("Copy menu item, wide picture") << "CopyQRCode1" << QSize(260, 180);
}

void TestFrmMainCommands::copyPutsThePictureOnTheClipboard()
{
    QFETCH(QString, source);
    QFETCH(QSize, size);
    TForm1 form;
    child<QLineEdit>(form, "edt1")->setText(QString::number(size.width()));
    child<QLineEdit>(form, "edt2")->setText(QString::number(size.height()));
    // Generating again after changing width and height makes the picture the requested size before
    // Copy runs.
    form.btn1Click();

    if (auto* button = form.findChild<QPushButton*>(source))
        button->click();
    else
        form.findChild<QAction*>(source)->trigger();

    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(m_clipboard->images.size(), 1);
    // For example 260 wide and 180 high, exactly as typed.
    QCOMPARE(m_clipboard->images[0].size(), size);
    const auto decoded = decodeImage(m_clipboard->images[0]);
    QVERIFY(decoded.found);
    QCOMPARE(QString::fromStdString(decoded.text), kStartText);
    QVERIFY(child<TImage>(form, "image2")->hasPicture());
}

void TestFrmMainCommands::pictureMenuOpensWithOrWithoutPicture_data()
{
    QTest::addColumn<bool>("withPicture");
    QTest::newRow("with a picture") << true;
    QTest::newRow("without a picture") << false;
}

void TestFrmMainCommands::pictureMenuOpensWithOrWithoutPicture()
{
    QFETCH(bool, withPicture);
    if (!withPicture)
        m_service->answerWith(testsupport::Reply::ok({}));
    TForm1 form;
    // The form is shown and active so the popup menu can open and take key presses.
    QVERIFY(showActive(form));
    auto* image2 = child<TImage>(form, "image2");
    QCOMPARE(image2->hasPicture(), withPicture);
    auto* pm1 = form.findChild<QMenu*>(QStringLiteral("pm1"));
    QVERIFY(pm1);
    const QList<QAction*> items = pm1->actions();
    // The menu holds exactly Copy then Save, in that order, which the Down key below depends on.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->objectName(), QStringLiteral("CopyQRCode1"));
    QCOMPARE(items[0]->text(), QStringLiteral("Copy QR Code"));
    QCOMPARE(items[1]->objectName(), QStringLiteral("SaveQRCode1"));
    QCOMPARE(items[1]->text(), QStringLiteral("Save QR Code..."));

    const QPoint at(10, 10);
    // A mouse context-menu event at local point 10,10 on the picture; the menu must open at that
    // same point mapped to screen coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, image2->mapToGlobal(at));
    QApplication::sendEvent(image2, &event);
    QTRY_VERIFY(pm1->isVisible());
    QCOMPARE(pm1->pos(), image2->mapToGlobal(at));
    pm1->activeAction();
    // With no item active yet, Down selects the first item, Copy, and Return triggers it.
    QTest::keyClick(pm1, Qt::Key_Down);
    QTest::keyClick(pm1, Qt::Key_Return);
    QTRY_VERIFY(!pm1->isVisible());
    // The menu opens whether or not there is a picture; only the outcome of Copy differs.
    if (withPicture) {
        QCOMPARE(m_clipboard->images.size(), 1);
    } else {
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("No QR image to copy !"));
    }
}

void TestFrmMainCommands::keyFilter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The dash sentinel lets keyClick build the text from the key; any other value is sent as the
    // event's text exactly as given.
    QTest::addColumn<QString>("text");  // the event's text; "-" for what Qt Test makes of the key
    // True when the key must be rejected with the "Invalid key" message and leave the text as it
    // was.
    QTest::addColumn<bool>("message");
    QTest::addColumn<QString>("after");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("digit") << "edt1" << "15" << int(Qt::Key_7) << none << "-" << false << "157";
    QTest::newRow("keypad digit") << "edt2" << "15" << int(Qt::Key_7) << int(Qt::KeypadModifier) << "-" << false << "157";
    QTest::newRow("letter") << "edt1" << "15" << int(Qt::Key_A) << none << "-" << true << "15";
    QTest::newRow("capital letter") << "edt3" << "" << int(Qt::Key_A) << int(Qt::ShiftModifier) << "A" << true << "";
    QTest::newRow("space") << "edt2" << "15" << int(Qt::Key_Space) << none << "-" << true << "15";
    QTest::newRow("minus") << "edt2" << "15" << int(Qt::Key_Minus) << none << "-" << true << "15";
    QTest::newRow("backspace") << "edt1" << "15" << int(Qt::Key_Backspace) << none << "-" << false << "1";
    QTest::newRow("Ctrl+V") << "edt1" << "15" << int(Qt::Key_V) << ctrl << "-" << true << "15";
    QTest::newRow("Ctrl+V as X11 sends it") << "edt1" << "15" << int(Qt::Key_V) << ctrl << "\x16" << true << "15";
    QTest::newRow("Ctrl+A") << "edt2" << "15" << int(Qt::Key_A) << ctrl << "-" << true << "15";
    QTest::newRow("Ctrl+X") << "edt2" << "15" << int(Qt::Key_X) << ctrl << "-" << true << "15";
    QTest::newRow("Ctrl+C") << "edt3" << "1" << int(Qt::Key_C) << ctrl << "-" << true << "1";
    QTest::newRow("Enter") << "edt1" << "15" << int(Qt::Key_Return) << none << "-" << true << "15";
    QTest::newRow("keypad Enter") << "edt1" << "15" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "-" << true << "15";
    QTest::newRow("Escape") << "edt1" << "15" << int(Qt::Key_Escape) << none << "-" << true << "15";
    QTest::newRow("left arrow") << "edt1" << "15" << int(Qt::Key_Left) << none << "-" << false << "15";
    QTest::newRow("Home") << "edt1" << "15" << int(Qt::Key_Home) << none << "-" << false << "15";
    QTest::newRow("Delete") << "edt1" << "15" << int(Qt::Key_Delete) << none << "-" << false << "15";
    QTest::newRow("Delete as X11 sends it") << "edt1" << "15" << int(Qt::Key_Delete) << none << "\x7f" << false << "15";
    QTest::newRow("F2") << "edt1" << "15" << int(Qt::Key_F2) << none << "-" << false << "15";
    // A fourth digit in the size field and a second digit in the margin field are dropped without
    // any message, so the length limit is separate from the key filter.
    QTest::newRow("fourth digit") << "edt1" << "150" << int(Qt::Key_7) << none << "-" << false << "150";
    QTest::newRow("second margin digit") << "edt3" << "1" << int(Qt::Key_2) << none << "-" << false << "1";
    QTest::newRow("Tab") << "edt1" << "15" << int(Qt::Key_Tab) << none << "-" << false << "15";
}

void TestFrmMainCommands::keyFilter()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, message);
    QFETCH(QString, after);

    // Putting digits on the clipboard means a Ctrl+V that got past the filter would change the
    // text, so its rejection shows in the after column.
    QGuiApplication::clipboard()->setText(QStringLiteral("99"));
    TForm1 form;
    QVERIFY(showActive(form));
    auto* edit = form.findChild<QLineEdit*>(field);
    edit->setFocus(Qt::MouseFocusReason);
    edit->setText(start);
    // The cursor goes to the end without selecting, so a typed 7 turns "15" into "157" and
    // Backspace turns it into "1".
    edit->end(false);
    QCOMPARE(QApplication::focusWidget(), edit);

    // The modifier column holds plain integers so rows can be written with int values; here they
    // become the flags the key events need.
    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (text == QLatin1String("-"))
        QTest::keyClick(edit, Qt::Key(key), mods);
    else
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(key), text, mods);

    QCOMPARE(m_dialogs->shown.size(), message ? 1 : 0);
    if (message) {
        QCOMPARE(m_dialogs->shown[0].kind, MessageKind::Plain);
        QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("QR Codes Generator"));
        QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Invalid key"));
        // A rejected key such as Ctrl+A must not have selected the text either.
        QVERIFY(!edit->hasSelectedText());
    }
    QCOMPARE(edit->text(), after);
    // Tab is the only row where focus leaves the field; every other key, including rejected ones,
    // keeps it there.
    if (key == Qt::Key_Tab)
        QVERIFY(QApplication::focusWidget() != edit);
    else
        QCOMPARE(QApplication::focusWidget(), edit);
}

void TestFrmMainCommands::menuPasteIsNotFilteredButLimited()
{
    TForm1 form;
    QVERIFY(showActive(form));
    // Each case pastes clipboard text into one field: letters get through, but only up to the
    // field's length, for example "abcdef" into edt1 becomes "abc" and "x9" into edt3 becomes "x".
    const struct {
        const char* field;
        QString clipboard;
        QString after;
    } cases[] = {
        {"edt1", QStringLiteral("abcdef"), QStringLiteral("abc")},
        {"edt2", QStringLiteral("12"), QStringLiteral("12")},
        {"edt3", QStringLiteral("x9"), QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        auto* edit = child<QLineEdit>(form, c.field);
        // Emptying the field first makes the whole length limit available to the paste.
        edit->clear();
        QGuiApplication::clipboard()->setText(c.clipboard);
        // What the field's own right-click menu runs for Paste.
        edit->paste();
        // The field name is the failure message, so a failing case shows which field it was.
        QVERIFY2(edit->text() == c.after, c.field);
    }
    // Paste from the field's menu shows no "Invalid key" message, even for letters.
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestFrmMainCommands::clearResetsEverything()
{
    TForm1 form;
    QVERIFY(child<TImage>(form, "image2")->hasPicture());
    SaveDialogDriver driver(form);
    driver.name = m_dir->filePath(QStringLiteral("kept.png"));
    // A first successful save sets the save preset that Clear must leave alone.
    child<QPushButton>(form, "btn2")->click();

    child<TMemo>(form, "mmo1")->setText(QStringLiteral("some text"));
    child<QLineEdit>(form, "edt1")->setText(QStringLiteral("99"));
    child<QLineEdit>(form, "edt2")->setText(QStringLiteral("77"));
    child<QLineEdit>(form, "edt3")->setText(QStringLiteral("5"));
    child<QComboBox>(form, "cbb1")->setCurrentIndex(3);
    child<QComboBox>(form, "cbb2")->setEditText(QStringLiteral("typed"));
    // Clear must not request a new chart, so the count is taken right before it and compared
    // afterwards.
    const std::size_t requests = m_service->requestCount();

    child<QPushButton>(form, "btn3")->click();

    // Every field goes back to its default: empty text, no picture, 150 by 150, margin 2, first
    // level, first encoding.
    QCOMPARE(child<TMemo>(form, "mmo1")->text(), QString());
    QVERIFY(!child<TImage>(form, "image2")->hasPicture());
    QCOMPARE(child<QLineEdit>(form, "edt1")->text(), QStringLiteral("150"));
    QCOMPARE(child<QLineEdit>(form, "edt2")->text(), QStringLiteral("150"));
    QCOMPARE(child<QLineEdit>(form, "edt3")->text(), QStringLiteral("2"));
    QCOMPARE(child<QComboBox>(form, "cbb1")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>(form, "cbb1")->currentText(), QStringLiteral("L  - Allows recovery of up to 7% data loss"));
    QCOMPARE(child<QComboBox>(form, "cbb2")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>(form, "cbb2")->currentText(), QStringLiteral("UTF-8"));
    // No request was made and no message was shown by Clear.
    QCOMPARE(m_service->requestCount(), requests);
    QVERIFY(m_dialogs->shown.isEmpty());

    // Save and Copy now warn.
    child<QPushButton>(form, "btn2")->click();
    child<QPushButton>(form, "btn6")->click();
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("No QR image to save !"));
    QCOMPARE(m_dialogs->shown[1].text, QStringLiteral("No QR image to copy !"));

    // Generate after Clear: empty text, margin 2, level L; the save preset is untouched.
    child<QPushButton>(form, "btn1")->click();
    // The request after Clear carries empty text, the level joined to the margin with a bar as
    // "L|2", and UTF-8 as encoding.
    const auto query = m_service->lastQuery();
    QCOMPARE(query.at("chl"), std::string());
    QCOMPARE(query.at("chld"), std::string("L|2"));
    QCOMPARE(query.at("choe"), std::string("UTF-8"));
    driver.name.clear();
    child<QPushButton>(form, "btn2")->click();
    // Cancelling the dialog here only records the preset, which is still the path saved before
    // Clear.
    QCOMPARE(driver.preset, m_dir->filePath(QStringLiteral("kept.png")));
}

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    // The application is set up as the program itself does before the test object runs its slots,
    // so the form sees the same configuration.
    SetUpApplication(application);
    TestFrmMainCommands test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmMainCommands.moc"
