// The main window on a real X server with the real chart service, message boxes and clipboard:
// what only a real display shows (activation, X11 key events, another program reading the
// clipboard, the save dialog driven from the keyboard).
#include "FormTesting.h"

#include "BadRequest.h"
#include "ChartRequest.h"
#include "QrDecode.h"
#include "Server.h"
#include "StartUp.h"
#include "TApplication.h"
#include "TImage.h"
#include "TPngImage.h"
#include "frmMain.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

const QString kStartText = QStringLiteral("http://tallowick.github.io/glyphon/\r\n");

// What a message box showed.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool mainWindowVisible = false;
};

// Watches for real message boxes and closes each with its OK button.
class BoxCloser : public QObject {
public:
    BoxCloser()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(20);
    }

    QList<SeenBox> seen;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_last)
            return;
        m_last = box;
        bool formVisible = false;
        for (QWidget* window : QApplication::topLevelWidgets())
            formVisible = formVisible || (qobject_cast<TForm1*>(window) && window->isVisible());
        seen.append({box->windowTitle(), box->text(), box->icon(), formVisible});
        box->button(QMessageBox::Ok)->click();
    }

    QTimer m_poll;
    QPointer<QMessageBox> m_last;
};

// Runs a program to its end while this process goes on handling events (it may be the one
// the program talks to, as with the clipboard). Returns its standard output.
QByteArray runWhileServing(const QString& program, const QStringList& arguments, bool* ok)
{
    QProcess process;
    process.start(program, arguments);
    *ok = process.waitForStarted(10'000);
    if (!*ok)
        return {};
    QDeadlineTimer deadline(20'000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    *ok = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

bool xdotool(const QStringList& arguments)
{
    bool ok = false;
    runWhileServing(QStringLiteral("xdotool"), arguments, &ok);
    return ok;
}

}  // namespace

class TestFrmMainX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startUpShowsTheFirstPictureCentredOnTheDesktop();
    void startUpErrorBoxComesBeforeTheWindow();
    void keysFromTheXServerMeetTheFilter();
    void anotherProgramPastesTheCopiedPicture();
    void saveDialogDrivenFromTheKeyboard();

private:
    std::unique_ptr<chartd::Server> m_chartd;
};

void TestFrmMainX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    chartd::ServerOptions options;
    options.port = 0;
    options.threads = 1;
    m_chartd = std::make_unique<chartd::Server>(options);
    m_chartd->start();
    SetChartServiceBase("http://127.0.0.1:" + std::to_string(m_chartd->port()));
}

void TestFrmMainX11::cleanupTestCase()
{
    m_chartd.reset();
}

void TestFrmMainX11::startUpShowsTheFirstPictureCentredOnTheDesktop()
{
    BoxCloser boxes;
    TForm1 form;
    QVERIFY(showActive(form));
    QVERIFY(boxes.seen.isEmpty());

    const auto decoded = decodeShown(form);
    QVERIFY(decoded.found);
    QCOMPARE(QString::fromStdString(decoded.text), kStartText);
    QCOMPARE(child<TImage>(form, "image2")->image().size(), QSize(150, 150));

    // The frame the X server reports sets the smallest client size; without a window manager
    // there is no frame, so the client itself cannot get smaller than 576 x 378.
    const QSize frameExtra = form.frameGeometry().size() - form.size();
    QCOMPARE(form.minimumSize(), TForm1::kMinimumOuterSize - frameExtra);
    QVERIFY(form.frameGeometry().width() >= 576 && form.frameGeometry().height() >= 378);
    const QRect desktop = form.screen()->virtualGeometry();
    const QPoint offset = form.frameGeometry().center() - desktop.center();
    QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
             qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));

    auto* edt1 = child<QLineEdit>(form, "edt1");
    QCOMPARE(QApplication::focusWidget(), edt1);
    QCOMPARE(edt1->selectedText(), QStringLiteral("150"));
}

void TestFrmMainX11::startUpErrorBoxComesBeforeTheWindow()
{
    chartd::ServerOptions options;
    options.port = 0;
    options.threads = 1;
    // A service that refuses every request with a page of text: its body is no PNG.
    chartd::Server htmlService(options, [](std::string_view) -> chartd::RenderedChart {
        throw chartd::BadRequest("no chart here");
    });
    htmlService.start();
    SetChartServiceBase("http://127.0.0.1:" + std::to_string(htmlService.port()));
    BoxCloser boxes;
    TForm1 form;
    SetChartServiceBase("http://127.0.0.1:" + std::to_string(m_chartd->port()));

    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].caption, QStringLiteral("QR Codes Generator"));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes.seen[0].text, QString::fromUtf8(TPngImage::kInvalidHeaderMessage));
    QVERIFY(!boxes.seen[0].mainWindowVisible);
    QVERIFY(!child<TImage>(form, "image2")->hasPicture());
}

void TestFrmMainX11::keysFromTheXServerMeetTheFilter()
{
    BoxCloser boxes;
    TForm1 form;
    QVERIFY(showActive(form));
    auto* edt1 = child<QLineEdit>(form, "edt1");
    QCOMPARE(edt1->selectedText(), QStringLiteral("150"));
    QGuiApplication::clipboard()->setText(QStringLiteral("42"));

    const struct {
        const char* name;
        QStringList keys;
        int boxes;
        QString after;
    } cases[] = {
        {"a digit replaces the selection", {"7"}, 0, "7"},
        {"a letter", {"a"}, 1, "7"},
        {"Ctrl+V", {"ctrl+v"}, 1, "7"},
        {"Escape", {"Escape"}, 1, "7"},
        {"backspace", {"BackSpace"}, 0, ""},
        {"digits up to the limit", {"1", "2", "3", "4"}, 0, "123"},
    };
    int expectedBoxes = 0;
    for (const auto& c : cases) {
        QVERIFY2(xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + c.keys), c.name);
        expectedBoxes += c.boxes;
        QTRY_COMPARE(boxes.seen.size(), expectedBoxes);
        QTest::qWait(50);
        QVERIFY2(edt1->text() == c.after, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), edt1->text())));
    }
    for (const SeenBox& box : boxes.seen) {
        QCOMPARE(box.text, QStringLiteral("Invalid key"));
        QCOMPARE(box.caption, QStringLiteral("QR Codes Generator"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
    }
}

void TestFrmMainX11::anotherProgramPastesTheCopiedPicture()
{
    BoxCloser boxes;
    TForm1 form;
    QVERIFY(showActive(form));
    child<QLineEdit>(form, "edt1")->setText(QStringLiteral("230"));
    child<QLineEdit>(form, "edt2")->setText(QStringLiteral("190"));
    child<QPushButton>(form, "btn1")->click();
    child<QPushButton>(form, "btn6")->click();
    QVERIFY(boxes.seen.isEmpty());

    bool ok = false;
    const QByteArray targets = runWhileServing(
        QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                  QStringLiteral("TARGETS"), QStringLiteral("-o")}, &ok);
    QVERIFY(ok);
    QVERIFY2(targets.split('\n').contains("image/png"), targets.constData());
    const QByteArray png = runWhileServing(
        QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                  QStringLiteral("image/png"), QStringLiteral("-o")}, &ok);
    QVERIFY(ok);
    const auto decoded = glyphon::test::decodeQrPng(png.toStdString());
    QVERIFY(decoded.found);
    QCOMPARE(QSize(decoded.imageWidth, decoded.imageHeight), QSize(230, 190));
    QCOMPARE(QString::fromStdString(decoded.text), kStartText);
}

void TestFrmMainX11::saveDialogDrivenFromTheKeyboard()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("typed"));
    BoxCloser boxes;
    TForm1 form;
    QVERIFY(showActive(form));
    auto* dialog = form.saveDialog();

    bool typed = false;
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(dialog->isVisible() && QApplication::activeWindow() == dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save QR Image"));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("PNG files (*.png)")});
        typed = xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")})
            && xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), path})
            && xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        if (!typed)
            dialog->reject();
    });
    child<QPushButton>(form, "btn2")->click();

    QVERIFY(typed);
    QVERIFY(boxes.seen.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto decoded = glyphon::test::decodeQrPng(file.readAll().toStdString());
    QVERIFY(decoded.found);
    QCOMPARE(QString::fromStdString(decoded.text), kStartText);
}

int main(int argc, char** argv)
{
    // Needs a real X server (the test command runs one); without it there is nothing to test.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return 77;
    TApplication application(argc, argv);
    SetUpApplication(application);
    TestFrmMainX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmMainX11.moc"
