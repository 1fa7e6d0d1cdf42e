// The main window on a real X server with the real chart service, message boxes and clipboard:
// what only a real display shows (activation, X11 key events, another program reading the
// clipboard, the save dialog driven from the keyboard).
#include "FakeChartService.h"
#include "FormTesting.h"

#include "BusyWork.h"
#include "chartd/api/BadRequest.h"
#include "chartd/http/Server.h"
#include "ChartRequest.h"
#include "frmMain.h"
#include "Internet.h"
#include "QrDecode.h"
#include "StartUp.h"
#include "TApplication.h"
#include "TImage.h"
#include "TMemo.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollArea>
#include <QClipboard>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDir>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMargins>
#include <QWindow>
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

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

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

// The centre of a widget on the screen, as xdotool's "mousemove" arguments. (Not --sync: it
// waits for a motion that never comes when the pointer is there already; the X server takes
// the move and a click after it in order anyway.)
QStringList centreOf(const QWidget& widget)
{
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    return {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())};
}

// Clicks a widget through the X server, as a user's click arrives.
bool clickThroughTheServer(const QWidget& widget)
{
    return xdotool(centreOf(widget) + QStringList{QStringLiteral("click"), QStringLiteral("1")});
}

// A user at the keyboard and mouse while this thread waits in a command: xdotool runs on a
// thread of its own, so that no event loop of this thread is entered to wait for it.
class UserMeanwhile {
public:
    UserMeanwhile() = default;
    ~UserMeanwhile()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    UserMeanwhile(const UserMeanwhile&) = delete;
    UserMeanwhile& operator=(const UserMeanwhile&) = delete;

    // Runs xdotool once with each list of arguments, one after the other.
    void start(const QList<QStringList>& commands)
    {
        std::vector<std::vector<std::string>> runs;
        for (const QStringList& arguments : commands) {
            runs.push_back({"xdotool"});
            for (const QString& argument : arguments)
                runs.back().push_back(argument.toStdString());
        }
        m_thread = std::thread([this, runs] {
            bool ok = true;
            for (const auto& words : runs) {
                std::vector<char*> argv;
                for (const std::string& word : words)
                    argv.push_back(const_cast<char*>(word.c_str()));
                argv.push_back(nullptr);
                pid_t pid = 0;
                int status = 0;
                ok = ok && posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) == 0
                    && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            m_ok = ok;
            m_done = true;
        });
    }
    bool done() const { return m_done; }
    bool ok() const { return m_ok; }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_ok{false};
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Asks the window to close as a window manager does (its title-bar close button, Alt+F4): a
// WM_DELETE_WINDOW message through the X server.
void sendCloseRequest(const QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = internAtom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// Whether the save dialog's file-name completion list is on screen.
bool completionListShown(const QFileDialog& dialog)
{
    for (const QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        if (completer->popup() && completer->popup()->isVisible())
            return true;
    }
    return false;
}

// What the user does while a request is out.
enum class Meanwhile {
    Keys,            // types three letters into the text box
    KeysThenClick,   // types them, then clicks Generate
    CloseRequest,    // the window manager asks the window to close
    DropOnTextBox,   // drags text over the text box and drops it there
    DropOnWidth,     // the same over the width field
    InputMethod,     // an input method commits three letters into the text box
    AccessiblePress, // a screen reader presses Generate
};

// Drags text over target and drops it, as Qt delivers a drag from another program: an enter,
// a move and a drop at the target's centre. Returns whether any of them was accepted.
bool dragAndDrop(QWidget& target, const QString& text)
{
    QMimeData data;
    data.setText(text);
    const QPoint centre = target.rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QDragMoveEvent move(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &move);
    QDropEvent drop(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    return enter.isAccepted() || move.isAccepted() || drop.isAccepted();
}

// Where the chart service is, for the rows that leave the picture area empty.
enum class Where {
    NothingListens,  // a port on loopback that refuses connections
    ClosesAtOnce,    // a server that closes every connection without a word
    NoSuchHost,      // a host name that does not resolve
    Stalls,          // a server that accepts and never answers
    BrokenProxy,     // asked through a proxy whose name does not resolve
};

// How the save dialog is closed while its completion list shows.
enum class DialogClose {
    EnterOnCompletedName,
    SaveButton,
    CancelButton,
    Escape,
};

}  // namespace

Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(DialogClose)
Q_DECLARE_METATYPE(Where)

class TestFrmMainX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void startUpShowsTheFirstPictureCentredOnTheDesktop();
    void startUpErrorBoxComesBeforeTheWindow();
    void keysFromTheXServerMeetTheFilter();
    void anotherProgramPastesTheCopiedPicture();
    void saveDialogDrivenFromTheKeyboard();
    void completionListClosesWithTheSaveDialog_data();
    void completionListClosesWithTheSaveDialog();
    void stalledServiceLeavesTheWindowPaintedAndBusy_data();
    void stalledServiceLeavesTheWindowPaintedAndBusy();
    void quitDuringARequestEndsAtOnce();
    void emptyPictureAreaSaysWhy_data();
    void emptyPictureAreaSaysWhy();
    void windowFitsTheScreen();

private:
    std::unique_ptr<chartd::Server> m_chartd;
    InternetTimeouts m_timeouts = GetInternetTimeouts();
};

void TestFrmMainX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    chartd::ServerOptions options;
    options.port = 0;
    options.threads = 1;
    m_chartd = std::make_unique<chartd::Server>(options);
    m_chartd->start();
}

void TestFrmMainX11::init()
{
    // What a test may have changed and, failing, left behind.
    SetChartServiceBase("http://127.0.0.1:" + std::to_string(m_chartd->port()));
    SetInternetTimeouts(m_timeouts);
    QGuiApplication::setQuitOnLastWindowClosed(true);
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

    // The frame sets the smallest client size (without a window manager there is none, so the
    // client itself cannot get smaller than 576 x 378). The first showing is 560 x 344 where
    // that allows, the frame centred on the whole desktop; a window manager's frame is known
    // only once it has framed the window, which the window then follows.
    const QWindow* window = form.windowHandle();
    const QRect desktop = form.screen()->virtualGeometry();
    QString placement;
    const auto firstShowing = [&] {
        const QMargins frame = window->frameMargins();
        const QSize smallest = TForm1::kMinimumOuterSize.shrunkBy(frame);
        const QPoint offset = window->frameGeometry().center() - desktop.center();
        placement = QStringLiteral("client %1x%2, frame %3 %4 %5 %6, off centre by %7,%8")
                        .arg(form.width()).arg(form.height()).arg(frame.left()).arg(frame.right())
                        .arg(frame.top()).arg(frame.bottom()).arg(offset.x()).arg(offset.y());
        return form.minimumSize() == smallest && form.size() == QSize(560, 344).expandedTo(smallest)
            && std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
    };
    QTRY_VERIFY2(firstShowing(), qPrintable(placement));

    auto* edt1 = child<QLineEdit>(form, "edt1");
    QCOMPARE(QApplication::focusWidget(), edt1);
    QCOMPARE(edt1->selectedText(), QStringLiteral("150"));
}

void TestFrmMainX11::startUpErrorBoxComesBeforeTheWindow()
{
    chartd::ServerOptions options;
    options.port = 0;
    options.threads = 1;
    // A service that refuses every request: its body is no PNG but its reason.
    chartd::Server refusingService(options, [](std::string_view) -> chartd::RenderedChart {
        throw chartd::BadRequest("no chart here");
    });
    refusingService.start();
    SetChartServiceBase("http://127.0.0.1:" + std::to_string(refusingService.port()));
    BoxCloser boxes;
    TForm1 form;

    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].caption, QStringLiteral("QR Codes Generator"));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes.seen[0].text, QStringLiteral("The chart service refused the request: no chart here"));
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

void TestFrmMainX11::completionListClosesWithTheSaveDialog_data()
{
    QTest::addColumn<DialogClose>("way");
    QTest::addColumn<QString>("written");  // the file the dialog writes; empty: none
    QTest::newRow("Enter on a completed name") << DialogClose::EnterOnCompletedName << "existing.png";
    QTest::newRow("Save button") << DialogClose::SaveButton << "exis";
    QTest::newRow("Cancel button") << DialogClose::CancelButton << "";
    QTest::newRow("Escape") << DialogClose::Escape << "";
}

void TestFrmMainX11::completionListClosesWithTheSaveDialog()
{
    QFETCH(DialogClose, way);
    QFETCH(QString, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QFile existing(dir.filePath(QStringLiteral("existing.png")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("not a picture yet");
    }
    BoxCloser boxes;
    TForm1 form;
    QVERIFY(showActive(form));
    auto* dialog = form.saveDialog();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);

    bool acted = false;
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(dialog->isVisible() && QApplication::activeWindow() == dialog);
        // Part of the name of a file that is there: the completion list offers it.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
                         dir.filePath(QStringLiteral("exis"))}));
        QTRY_VERIFY(completionListShown(*dialog));
        // Repeated while the dialog stays open: a click or Escape that only closes the list
        // is followed by a second one, as a user would.
        for (int attempt = 0; attempt < 2 && dialog->isVisible(); ++attempt) {
            switch (way) {
            case DialogClose::EnterOnCompletedName:
                QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("ting.png")}));
                QTRY_VERIFY(completionListShown(*dialog));
                QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
                attempt = 2;
                break;
            case DialogClose::SaveButton:
                QVERIFY(clickThroughTheServer(*buttons->button(QDialogButtonBox::Save)));
                break;
            case DialogClose::CancelButton:
                QVERIFY(clickThroughTheServer(*buttons->button(QDialogButtonBox::Cancel)));
                break;
            case DialogClose::Escape:
                QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
                break;
            }
            QTest::qWait(300);
        }
        acted = true;
    });
    child<QPushButton>(form, "btn2")->click();
    QVERIFY(acted);
    QVERIFY(!dialog->isVisible());

    QTest::qWait(200);
    QVERIFY(!completionListShown(*dialog));
    for (const QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(window == &form || !window->isVisible(), qPrintable(window->metaObject()->className()));
    if (!written.isEmpty()) {
        QFile file(dir.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(glyphon::test::decodeQrPng(file.readAll().toStdString()).found);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), written.isEmpty() || written == "existing.png" ? 1 : 2);

    // The next click on Save... reaches the button and opens the dialog again.
    int reopened = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, dialog, [&] {
        if (dialog->isVisible()) {
            ++reopened;
            dialog->reject();
        }
    });
    watch.start(20);
    QVERIFY(clickThroughTheServer(*child<QPushButton>(form, "btn2")));
    QTRY_COMPARE(reopened, 1);
    QVERIFY(boxes.seen.isEmpty());
}

void TestFrmMainX11::stalledServiceLeavesTheWindowPaintedAndBusy_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::newRow("keys typed") << Meanwhile::Keys;
    QTest::newRow("keys typed, then a click on Generate") << Meanwhile::KeysThenClick;
    QTest::newRow("a close request from the window manager") << Meanwhile::CloseRequest;
    QTest::newRow("text dropped on the text box") << Meanwhile::DropOnTextBox;
    QTest::newRow("text dropped on the width field") << Meanwhile::DropOnWidth;
    QTest::newRow("an input method commits text") << Meanwhile::InputMethod;
    QTest::newRow("a screen reader presses Generate") << Meanwhile::AccessiblePress;
}

void TestFrmMainX11::stalledServiceLeavesTheWindowPaintedAndBusy()
{
    QFETCH(Meanwhile, meanwhile);

    // Long enough for the script below, short enough that a frozen window fails soon.
    SetInternetTimeouts({std::chrono::milliseconds(3000), std::chrono::milliseconds(6000)});
    QGuiApplication::setQuitOnLastWindowClosed(false);

    TForm1 form;
    QVERIFY(showActive(form));
    auto* memo = child<TMemo>(form, "mmo1");
    auto* btn1 = child<QPushButton>(form, "btn1");
    auto* image2 = child<TImage>(form, "image2");
    auto* edt1 = child<QLineEdit>(form, "edt1");
    memo->setFocus(Qt::MouseFocusReason);
    memo->moveCursor(QTextCursor::End);
    QCOMPARE(QApplication::focusWidget(), memo);
    const QString textBefore = memo->text();
    const QString widthBefore = edt1->text();
    const bool usesXdotool = meanwhile == Meanwhile::Keys || meanwhile == Meanwhile::KeysThenClick;
    bool dropAccepted = false;
    bool pressed = true;
    QString widthDuring;

    // Sends the answer's head, then holds its body until released.
    FakeChartService service;
    service.answerWith(testsupport::Reply::ok(FakeChartService::qrPng("after the stall", 150, 150), "image/png")
                           .pausingAfter(0));

    // A window of another kind laid over part of the text box and the picture area, then taken
    // away: the X server keeps no copy of what it covered, so the window must draw it again.
    const QRect covered(form.mapToGlobal(QPoint(120, 40)), QSize(300, 160));
    QWidget cover(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::Tool);
    cover.setAutoFillBackground(true);
    QPalette magenta = cover.palette();
    magenta.setColor(QPalette::Window, QColor(255, 0, 255));
    cover.setPalette(magenta);
    cover.setGeometry(covered);

    UserMeanwhile user;
    QList<QStringList> actions = {
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("xyz")}};
    if (meanwhile == Meanwhile::KeysThenClick)
        actions.append(centreOf(*btn1) + QStringList{QStringLiteral("click"), QStringLiteral("1")});

    // Steps run by a timer while Generate waits; each notes what it saw.
    bool returned = false;
    int step = 0;
    qint64 stepStart = 0;
    bool cursorEarly = true;
    Qt::CursorShape cursorLater = Qt::ArrowCursor;
    bool allDuringTheRequest = true;
    QImage onScreen;
    QImage drawn;
    QString memoDuring;
    std::size_t requestsDuring = 0;
    bool visibleDuring = false;
    QElapsedTimer clock;
    QTimer script;
    connect(&script, &QTimer::timeout, &form, [&] {
        const qint64 now = clock.elapsed();
        allDuringTheRequest = allDuringTheRequest && !returned;
        switch (step) {
        case 0:
            if (now < kBusyCursorDelay.count() / 3)
                return;
            cursorEarly = QGuiApplication::overrideCursor() != nullptr;
            break;
        case 1:
            if (now < kBusyCursorDelay.count() + 300)
                return;
            if (const QCursor* cursor = QGuiApplication::overrideCursor())
                cursorLater = cursor->shape();
            cover.show();
            switch (meanwhile) {
            case Meanwhile::CloseRequest:
                sendCloseRequest(form);
                break;
            case Meanwhile::DropOnTextBox:
                dropAccepted = dragAndDrop(*memo->viewport(), QStringLiteral("dropped"));
                break;
            case Meanwhile::DropOnWidth:
                dropAccepted = dragAndDrop(*edt1, QStringLiteral("99"));
                break;
            case Meanwhile::InputMethod: {
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral("ime"));
                QCoreApplication::sendEvent(memo, &commit);
                break;
            }
            case Meanwhile::AccessiblePress: {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(btn1);
                if (accessible && accessible->actionInterface())
                    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                else
                    pressed = false;
                break;
            }
            default:
                user.start(actions);
                break;
            }
            break;
        case 2:
            if (now < stepStart + 300 || (usesXdotool && !user.done()))
                return;
            cover.hide();
            break;
        case 3:
            if (now < stepStart + 500)
                return;
            onScreen = form.screen()->grabWindow(0, covered.x(), covered.y(), covered.width(), covered.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
            drawn = form.grab(QRect(form.mapFromGlobal(covered.topLeft()), covered.size()))
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32);
            memoDuring = memo->text();
            widthDuring = edt1->text();
            requestsDuring = service.requestCount();
            visibleDuring = form.isVisible();
            // A Generate kept for later asks for the text's own picture.
            service.answerWithQr();
            service.server().release();
            script.stop();
            break;
        }
        ++step;
        stepStart = now;
    });
    const std::size_t requestsBefore = service.requestCount();
    script.start(20);
    clock.start();
    form.btn1Click();
    returned = true;

    QCOMPARE(step, 4);
    QVERIFY(allDuringTheRequest);
    QVERIFY2(!cursorEarly, "the wait cursor showed at once");
    QCOMPARE(cursorLater, Qt::WaitCursor);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(onScreen.size(), covered.size());
    QCOMPARE(drawn.size(), covered.size());
    int stale = 0;
    for (int y = 0; y < onScreen.height(); ++y) {
        for (int x = 0; x < onScreen.width(); ++x)
            stale += onScreen.pixel(x, y) != drawn.pixel(x, y);
    }
    QVERIFY2(stale == 0, qPrintable(QStringLiteral("%1 pixels not drawn again").arg(stale)));
    // Nothing the user did was handled while the request was out.
    QCOMPARE(memoDuring, textBefore);
    QCOMPARE(widthDuring, widthBefore);
    QCOMPARE(requestsDuring, requestsBefore + 1);
    QVERIFY(visibleDuring);
    QVERIFY2(!dropAccepted, "a drop was accepted while the request was out");
    QVERIFY2(pressed, "Generate offers no press action");
    if (usesXdotool)
        QVERIFY(user.ok());

    // The picture came, then everything the user did is handled, in order.
    const auto decoded = decodeShown(form);
    QVERIFY(decoded.found);
    QCOMPARE(QString::fromStdString(decoded.text), QStringLiteral("after the stall"));
    switch (meanwhile) {
    case Meanwhile::Keys:
        QTRY_COMPARE(memo->text(), textBefore + QStringLiteral("xyz"));
        QTest::qWait(200);
        QCOMPARE(service.requestCount(), requestsBefore + 1);
        break;
    case Meanwhile::KeysThenClick:
        QTRY_COMPARE(service.requestCount(), requestsBefore + 2);
        QCOMPARE(memo->text(), textBefore + QStringLiteral("xyz"));
        QVERIFY(service.lastQuery().at("chl").ends_with("xyz"));
        QTRY_VERIFY(image2->hasPicture());
        break;
    case Meanwhile::CloseRequest:
        QTRY_VERIFY(!form.isVisible());
        break;
    case Meanwhile::DropOnTextBox:
    case Meanwhile::DropOnWidth:
        // Refused, not kept: nothing arrives later either.
        QTest::qWait(200);
        QCOMPARE(memo->text(), textBefore);
        QCOMPARE(edt1->text(), widthBefore);
        QCOMPARE(service.requestCount(), requestsBefore + 1);
        break;
    case Meanwhile::InputMethod:
        QTRY_COMPARE(memo->text(), textBefore + QStringLiteral("ime"));
        QCOMPARE(service.requestCount(), requestsBefore + 1);
        break;
    case Meanwhile::AccessiblePress:
        // The press runs after the first Generate, never inside it: the picture shown is the
        // one of the request made last.
        QTRY_COMPARE(service.requestCount(), requestsBefore + 2);
        QTRY_VERIFY(decodeShown(form).found && decodeShown(form).text == textBefore.toStdString());
        QTest::qWait(200);
        QCOMPARE(service.requestCount(), requestsBefore + 2);
        break;
    }
}

void TestFrmMainX11::quitDuringARequestEndsAtOnce()
{
    // Limits far beyond the test's: only calling the request off ends it within the second.
    SetInternetTimeouts({std::chrono::milliseconds(60'000), std::chrono::milliseconds(60'000)});
    QGuiApplication::setQuitOnLastWindowClosed(false);
    BoxCloser boxes;
    TForm1 form;
    QVERIFY(showActive(form));
    auto* image2 = child<TImage>(form, "image2");
    QVERIFY(image2->hasPicture());

    FakeChartService service;
    service.answerWith(testsupport::Reply::ok(FakeChartService::qrPng("too late", 150, 150), "image/png")
                           .pausingAfter(100));
    const std::size_t requestsBefore = service.requestCount();
    bool returned = false;
    QTimer::singleShot(0, &form, [&] {
        form.btn1Click();
        returned = true;
    });
    QElapsedTimer sinceQuit;
    // Once the request is out and the body has begun: the application is told to quit.
    QTimer script;
    connect(&script, &QTimer::timeout, &form, [&] {
        if (service.requestCount() == requestsBefore || sinceQuit.isValid())
            return;
        sinceQuit.start();
        QCoreApplication::quit();
    });
    script.start(50);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(3); });
    watchdog.start(30'000);
    const int status = QApplication::exec();
    const qint64 ended = sinceQuit.isValid() ? sinceQuit.elapsed() : -1;
    script.stop();
    service.server().release();

    QCOMPARE(status, 0);
    QVERIFY(returned);
    QVERIFY2(ended >= 0 && ended < 1000, qPrintable(QStringLiteral("ended %1 ms after the quit").arg(ended)));
    // Nothing of the abandoned answer is shown, and nothing is said about it.
    QVERIFY(!image2->hasPicture());
    QCOMPARE(image2->emptyText(), QString());
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(service.requestCount(), requestsBefore + 1);
}

void TestFrmMainX11::emptyPictureAreaSaysWhy_data()
{
    QTest::addColumn<Where>("where");
    QTest::addColumn<QString>("what");  // what the line says after the service's address
    QTest::newRow("nothing listens") << Where::NothingListens << "refused the connection";
    QTest::newRow("closes without a word") << Where::ClosesAtOnce << "closed the connection without answering";
    QTest::newRow("host name that does not resolve")
        << Where::NoSuchHost << "could not be found (its host name does not resolve)";
    QTest::newRow("stalls past the time limit") << Where::Stalls << "did not answer within 1 s";
    QTest::newRow("proxy that cannot be reached") << Where::BrokenProxy << "could not be reached through the proxy";
}

void TestFrmMainX11::emptyPictureAreaSaysWhy()
{
    QFETCH(Where, where);
    QFETCH(QString, what);

    SetInternetTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(1000)});
    FakeChartService service;
    std::string base = service.server().baseUrl();
    switch (where) {
    case Where::NothingListens:
        base = RefusingBaseUrl();
        break;
    case Where::ClosesAtOnce:
        service.answerWith(testsupport::Reply::raw(""));
        break;
    case Where::NoSuchHost:
        base = "http://glyphon-chart.invalid";
        break;
    case Where::Stalls:
        service.answerWith(testsupport::Reply::hang());
        break;
    case Where::BrokenProxy:
        // Not a loopback host, so the proxy is asked.
        base = "http://glyphon-chart.invalid";
        qputenv("http_proxy", "http://glyphon-proxy.invalid:3128");
        break;
    }
    const auto noProxy = qScopeGuard([] { qunsetenv("http_proxy"); });
    SetChartServiceBase(base);
    const QString expected = QStringLiteral("No picture: the chart service at %1 %2").arg(QString::fromStdString(base), what);

    // The window opens with the reason in its empty picture area, and no box.
    BoxCloser boxes;
    TForm1 form;
    QVERIFY(showActive(form));
    auto* image2 = child<TImage>(form, "image2");
    QVERIFY(!image2->hasPicture());
    QCOMPARE(image2->emptyText(), expected);
    QCOMPARE(QAccessible::queryAccessibleInterface(image2)->text(QAccessible::Description), expected);
    QCOMPARE(QAccessible::queryAccessibleInterface(image2)->text(QAccessible::Name), QStringLiteral("QR code picture"));

    // Drawn inside the area, in the muted colour, around its middle; nothing near its corners.
    const auto textPixels = [image2](const QRect& within) {
        const QImage shown = image2->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = shown.pixel(0, 0);
        int count = 0;
        for (int y = within.top(); y <= within.bottom(); ++y) {
            for (int x = within.left(); x <= within.right(); ++x)
                count += shown.pixel(x, y) != background;
        }
        return count;
    };
    const QRect middle(0, image2->height() / 2 - 30, image2->width(), 60);
    QVERIFY(textPixels(middle) > 50);
    QCOMPARE(textPixels(QRect(0, 0, image2->width(), 6)), 0);
    QVERIFY(boxes.seen.isEmpty());
    // Still there after a Save or a Copy, which only warn.
    child<QPushButton>(form, "btn6")->click();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text, QStringLiteral("No QR image to copy !"));
    QCOMPARE(image2->emptyText(), expected);

    // Generate says it again; Clear says nothing.
    child<QPushButton>(form, "btn1")->click();
    QCOMPARE(image2->emptyText(), expected);
    child<QPushButton>(form, "btn3")->click();
    QCOMPARE(image2->emptyText(), QString());
    QCOMPARE(image2->accessibleDescription(), QString());
    QCOMPARE(textPixels(image2->rect()), 0);

    // The next picture takes its place.
    qunsetenv("http_proxy");
    service.answerWithQr();
    SetChartServiceBase(service.server().baseUrl());
    child<QLineEdit>(form, "edt1")->setText(QStringLiteral("150"));
    child<TMemo>(form, "mmo1")->setText(QStringLiteral("back again"));
    child<QPushButton>(form, "btn1")->click();
    QVERIFY(image2->hasPicture());
    QCOMPARE(image2->emptyText(), QString());
    QCOMPARE(image2->accessibleDescription(), QString());
    QCOMPARE(boxes.seen.size(), 1);
}

void TestFrmMainX11::windowFitsTheScreen()
{
    BoxCloser boxes;
    TForm1 form;
    QVERIFY(showActive(form));
    const QRect available = form.screen()->availableGeometry();
    const bool fits = TForm1::kMinimumOuterSize.width() <= available.width()
        && TForm1::kMinimumOuterSize.height() <= available.height();
    auto* scroller = form.findChild<QScrollArea*>();
    if (fits) {
        // Where the usual size fits, nothing changes.
        QVERIFY(!scroller);
        QCOMPARE(child<QWidget>(form, "pnl1")->parentWidget(), static_cast<QWidget*>(&form));
        return;
    }

    // The whole window, frame included, is on the screen, and it cannot be made larger than
    // the screen by its smallest size.
    QVERIFY(scroller);
    QString placement;
    const auto onScreen = [&] {
        placement = QStringLiteral("frame %1,%2 %3x%4 in %5x%6, smallest %7x%8")
                        .arg(form.frameGeometry().x()).arg(form.frameGeometry().y())
                        .arg(form.frameGeometry().width()).arg(form.frameGeometry().height())
                        .arg(available.width()).arg(available.height())
                        .arg(form.minimumWidth()).arg(form.minimumHeight());
        return available.contains(form.frameGeometry());
    };
    QTRY_VERIFY2(onScreen(), qPrintable(placement));
    QVERIFY(form.minimumWidth() <= available.width() && form.minimumHeight() <= available.height());

    // Every control can be scrolled to; there its centre is on the screen and in the window.
    auto* contents = scroller->widget();
    for (QWidget* control : contents->findChildren<QWidget*>()) {
        const bool named = control->objectName().startsWith(QLatin1String("btn"))
            || control->objectName().startsWith(QLatin1String("edt"))
            || control->objectName().startsWith(QLatin1String("cbb")) || control->objectName() == QLatin1String("mmo1");
        if (!named)
            continue;
        // The whole control, as a user scrolls to it (Qt's ensureWidgetVisible would bring only
        // a field's caret into view).
        const QPoint middle = control->mapTo(contents, control->rect().center());
        scroller->ensureVisible(middle.x(), middle.y(), control->width() / 2, control->height() / 2);
        QCoreApplication::processEvents();
        const QPoint centre = control->mapToGlobal(control->rect().center());
        const QPoint inView = scroller->viewport()->mapFromGlobal(centre);
        QVERIFY2(available.contains(centre) && scroller->viewport()->rect().contains(inView),
                 qPrintable(QStringLiteral("%1 at %2,%3 (%4,%5 in a view of %6x%7)")
                                .arg(control->objectName()).arg(centre.x()).arg(centre.y()).arg(inView.x())
                                .arg(inView.y()).arg(scroller->viewport()->width()).arg(scroller->viewport()->height())));
    }

    // Generate, scrolled to, takes a click from the X server there (whose pixels are the
    // screen's own, the scale factor applied).
    auto* btn1 = child<QPushButton>(form, "btn1");
    scroller->ensureWidgetVisible(btn1, 0, 0);
    QCoreApplication::processEvents();
    FakeChartService service;
    const std::size_t before = service.requestCount();
    const QPoint centre = btn1->mapToGlobal(btn1->rect().center()) * form.devicePixelRatioF();
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                     QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE(service.requestCount(), before + 1);
    QTRY_VERIFY(child<TImage>(form, "image2")->hasPicture());
    QVERIFY(boxes.seen.isEmpty());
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
