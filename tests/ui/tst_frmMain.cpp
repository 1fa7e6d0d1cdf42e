// The main window: start-up, layout, focus, the text box, Generate and Exit.
#include "FakeChartService.h"
#include "FormTesting.h"
#include "RecordingServices.h"

#include "ABOUT.h"
#include "chartd/http/Server.h"
#include "ChartRequest.h"
#include "Exception.h"
#include "frmMain.h"
#include "QrDecode.h"
#include "StartUp.h"
#include "TApplication.h"
#include "TImage.h"
#include "TMemo.h"
#include "TPngImage.h"

#include <QAccessible>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QGlyphRun>
#include <QRawFont>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QClipboard>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <utility>
#include <stdexcept>
#include <string>

namespace {

const QString kStartText = QStringLiteral("http://tallowick.github.io/glyphon/\r\n");
const QString kTitle = QStringLiteral("QR Codes Generator");

QString invalidHeader()
{
    return QString::fromUtf8(TPngImage::kInvalidHeaderMessage);
}

QString refused(const QString& reason)
{
    return QStringLiteral("The chart service refused the request: ") + reason;
}

QString refusedSize()
{
    return refused(QStringLiteral("chs must be WIDTHxHEIGHT, each a whole number of pixels from 1 to 1000"));
}

// An object that raises while handling an event the event loop delivers, to reach the default
// error handler. A posted event of its own keeps Qt's input handling (which is not written to be
// unwound by an exception) out of the way.
class Thrower : public QObject {
public:
    static constexpr QEvent::Type kRaise = QEvent::User;
    std::function<void()> raise;

    bool event(QEvent* event) override
    {
        if (event->type() == kRaise) {
            raise();
            return true;
        }
        return QObject::event(event);
    }

    void postRaise() { QCoreApplication::postEvent(this, new QEvent(kRaise)); }
};

}  // namespace

class TestFrmMain : public QObject {
    Q_OBJECT

private slots:
    void startUpRequestsBeforeShowing();
    void startUpWithoutService();
    void startUpWithHtmlAnswer();

    void generate_data();
    void generate();
    void generateTwiceReplacesThePicture();
    void refusalShowsTheServiceReason_data();
    void refusalShowsTheServiceReason();
    void proxyIsNotAskedForTheServiceOnLoopback_data();
    void proxyIsNotAskedForTheServiceOnLoopback();
    void largerPictureIsCentredAndCut();

    void controls_data();
    void controls();
    void layoutFollowsTheWindowSize_data();
    void layoutFollowsTheWindowSize();
    void minimumSizeAndPlacement();
    void tabOrder();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void accessibleNames_data();
    void accessibleNames();
    void firstActivationSelectsWidth();
    void fontIsTahoma();

    void memoStartsWithAddressAndEmptyLine();
    void memoLimitCountsLineBreaksAsTwo();
    void memoWrapsWithoutLineBreaks();
    void typedCharactersHaveGlyphs_data();
    void typedCharactersHaveGlyphs();

    void aboutShowsTheAboutBoxModally();
    void identityIconAndGlyphs();
    void exitAndCloseEndTheProgram_data();
    void exitAndCloseEndTheProgram();

    void defaultErrorHandler_data();
    void defaultErrorHandler();
};

void TestFrmMain::startUpRequestsBeforeShowing()
{
    FakeChartService service;
    RecordingDialogs dialogs;
    TForm1 form;

    QCOMPARE(service.requestCount(), std::size_t{1});
    QVERIFY(!form.isVisible());
    const auto query = service.lastQuery();
    QCOMPARE(query.at("chs"), std::string("150x150"));
    QCOMPARE(query.at("chld"), std::string("L|1"));
    QCOMPARE(query.at("choe"), std::string("UTF-8"));
    QVERIFY(query.at("chl").ends_with("%0D%0A"));
    QVERIFY(dialogs.shown.isEmpty());

    const auto* image2 = child<TImage>(form, "image2");
    QVERIFY(image2->hasPicture());
    QCOMPARE(image2->image().size(), QSize(150, 150));
    const auto decoded = decodeShown(form);
    QVERIFY(decoded.found);
    QCOMPARE(QString::fromStdString(decoded.text), kStartText);
}

void TestFrmMain::startUpWithoutService()
{
    SetChartServiceBase(RefusingBaseUrl());
    RecordingDialogs dialogs;
    TForm1 form;
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(!child<TImage>(form, "image2")->hasPicture());
    QCOMPARE(child<QLineEdit>(form, "edt1")->text(), QStringLiteral("150"));
}

void TestFrmMain::startUpWithHtmlAnswer()
{
    FakeChartService service;
    service.answerWith(testsupport::Reply::withStatus(404, "<html><body>Not here</body></html>"));
    RecordingDialogs dialogs;
    TForm1 form;

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].kind, MessageKind::Plain);
    QCOMPARE(dialogs.shown[0].caption, kTitle);
    QCOMPARE(dialogs.shown[0].text, invalidHeader());
    QVERIFY(!dialogs.shown[0].anyWindowVisible);
    QVERIFY(!child<TImage>(form, "image2")->hasPicture());
}

void TestFrmMain::generate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("margin");
    QTest::addColumn<QString>("level");     // the level list's text
    QTest::addColumn<QString>("encoding");  // the encoding list's text
    QTest::addColumn<QString>("query");     // expected "chs chld choe chl", empty: no request
    QTest::addColumn<QString>("message");   // expected plain box, empty: none
    QTest::addColumn<QSize>("picture");     // expected picture size, empty: none

    const QString L = QStringLiteral("L  - Allows recovery of up to 7% data loss");
    const QString H = QStringLiteral("H - Allows recovery of up to 30% data loss");
    const QString utf8 = QStringLiteral("UTF-8");
    QTest::newRow("two lines") << "x\r\ny" << "150" << "150" << "1" << L << utf8
                               << "150x150 L|1 UTF-8 x%0D%0Ay" << "" << QSize(150, 150);
    QTest::newRow("Shift_JIS") << "hello" << "150" << "150" << "1" << L << "Shift_JIS"
                               << "150x150 L|1 Shift_JIS hello" << "" << QSize(150, 150);
    QTest::newRow("ISO-8859-1") << "hello" << "150" << "150" << "1" << L << "ISO-8859-1"
                                << "150x150 L|1 ISO-8859-1 hello" << "" << QSize(150, 150);
    QTest::newRow("level H, margin 4") << "a b&c" << "200" << "120" << "4" << H << utf8
                                       << "200x120 H|4 UTF-8 a+b%26c" << "" << QSize(200, 120);
    QTest::newRow("hexadecimal width") << "hello" << "$96" << "150" << "1" << L << utf8
                                       << "150x150 L|1 UTF-8 hello" << "" << QSize(150, 150);
    QTest::newRow("spaces around numbers") << "hello" << " 90" << "\t80" << "1" << L << utf8
                                           << "90x80 L|1 UTF-8 hello" << "" << QSize(90, 80);
    // The service refuses these sizes and says why.
    QTest::newRow("pasted -1 wraps") << "hello" << "150" << "-1" << "1" << L << utf8
                                     << "150x65535 L|1 UTF-8 hello" << refusedSize() << QSize();
    QTest::newRow("zero width") << "hello" << "0" << "150" << "1" << L << utf8
                                << "0x150 L|1 UTF-8 hello" << refusedSize() << QSize();
    QTest::newRow("empty width") << "hello" << "" << "150" << "1" << L << utf8
                                 << "" << "'''' is not a valid integer value" << QSize();
    QTest::newRow("both bad: height named") << "hello" << "abc" << "xyz" << "1" << L << utf8
                                            << "" << "''xyz'' is not a valid integer value" << QSize();
    QTest::newRow("typed level sends L") << "hello" << "150" << "150" << "1" << "Q" << utf8
                                         << "150x150 L|1 UTF-8 hello" << "" << QSize(150, 150);
    QTest::newRow("typed encoding sends none") << "hello" << "150" << "150" << "1" << L << "utf-8"
                                               << "150x150 L|1  hello" << "" << QSize(150, 150);
    QTest::newRow("empty margin and text") << "" << "150" << "150" << "" << L << utf8
                                           << "150x150 L| UTF-8 " << "" << QSize(150, 150);
}

void TestFrmMain::generate()
{
    QFETCH(QString, text);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, margin);
    QFETCH(QString, level);
    QFETCH(QString, encoding);
    QFETCH(QString, query);
    QFETCH(QString, message);
    QFETCH(QSize, picture);

    FakeChartService service;
    RecordingDialogs dialogs;
    TForm1 form;
    QVERIFY(child<TImage>(form, "image2")->hasPicture());
    const std::size_t before = service.requestCount();

    child<TMemo>(form, "mmo1")->setText(text);
    child<QLineEdit>(form, "edt1")->setText(width);
    child<QLineEdit>(form, "edt2")->setText(height);
    child<QLineEdit>(form, "edt3")->setText(margin);
    child<QComboBox>(form, "cbb1")->setEditText(level);
    child<QComboBox>(form, "cbb2")->setEditText(encoding);
    child<QPushButton>(form, "btn1")->click();

    if (query.isEmpty()) {
        QCOMPARE(service.requestCount(), before);
    } else {
        QCOMPARE(service.requestCount(), before + 1);
        const auto sent = service.lastQuery();
        const QString actual = QString::fromStdString(
            sent.at("chs") + " " + sent.at("chld") + " " + sent.at("choe") + " " + sent.at("chl"));
        QCOMPARE(actual, query);
        QCOMPARE(sent.at("cht"), std::string("qr"));
    }
    if (message.isEmpty()) {
        QVERIFY(dialogs.shown.isEmpty());
    } else {
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, MessageKind::Plain);
        QCOMPARE(dialogs.shown[0].caption, kTitle);
        QCOMPARE(dialogs.shown[0].text, message);
    }
    const auto* image2 = child<TImage>(form, "image2");
    QCOMPARE(image2->hasPicture(), picture.isValid());
    if (picture.isValid()) {
        QCOMPARE(image2->image().size(), picture);
        // An empty text has no symbol to read back.
        if (!text.isEmpty()) {
            const auto decoded = decodeShown(form);
            QVERIFY(decoded.found);
            QCOMPARE(QString::fromStdString(decoded.text), text);
        }
    }

    // Generate never changes the fields.
    QCOMPARE(child<TMemo>(form, "mmo1")->text(), text);
    QCOMPARE(child<QLineEdit>(form, "edt1")->text(), width);
    QCOMPARE(child<QLineEdit>(form, "edt2")->text(), height);
    QCOMPARE(child<QLineEdit>(form, "edt3")->text(), margin);
    QCOMPARE(child<QComboBox>(form, "cbb1")->currentText(), level);
    QCOMPARE(child<QComboBox>(form, "cbb2")->currentText(), encoding);
}

void TestFrmMain::generateTwiceReplacesThePicture()
{
    FakeChartService service;
    RecordingDialogs dialogs;
    TForm1 form;
    auto* image2 = child<TImage>(form, "image2");
    QCOMPARE(image2->image().size(), QSize(150, 150));

    child<QLineEdit>(form, "edt1")->setText(QStringLiteral("210"));
    child<QLineEdit>(form, "edt2")->setText(QStringLiteral("210"));
    form.btn1Click();
    QCOMPARE(image2->image().size(), QSize(210, 210));

    // A second run that fetches nothing leaves the area empty, without a message.
    SetChartServiceBase(RefusingBaseUrl());
    form.btn1Click();
    QVERIFY(!image2->hasPicture());
    QVERIFY(dialogs.shown.isEmpty());

    SetChartServiceBase(service.server().baseUrl());
    form.btn1Click();
    QVERIFY(image2->hasPicture());
    service.answerWith(testsupport::Reply::truncated(FakeChartService::qrPng("x", 150, 150), 100));
    form.btn1Click();
    QVERIFY(!image2->hasPicture());
    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY(!dialogs.shown[0].text.isEmpty());
}

void TestFrmMain::refusalShowsTheServiceReason_data()
{
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("width");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("message");

    const QString longJapanese(800, QChar(0x3042));
    QTest::newRow("emoji under ISO-8859-1")
        << false << QStringLiteral("hi \U0001F44B") << "150" << 0 << 2
        << refused(QStringLiteral("character U+1F44B (\U0001F44B) cannot be written in ISO-8859-1"));
    QTest::newRow("width 0") << false << kStartText << "0" << 0 << 0 << refusedSize();
    QTest::newRow("empty text after Clear") << true << QString() << "150" << 0 << 0
                                            << refused(QStringLiteral("missing or empty parameter chl (the text to encode)"));
    QTest::newRow("too long for level H")
        << false << longJapanese << "150" << 3 << 0
        << refused(QStringLiteral("text too long for any QR symbol at level H (at most 1273 bytes of 8-bit data)"));
    QTest::newRow("symbol larger than the picture")
        << false << QString(300, QLatin1Char('q')) << "20" << 0 << 0
        << refused(QStringLiteral("the QR symbol does not fit in chs=20x150: with its margin it needs 63x63 pixels at 1 "
                                  "pixel per module"));
}

void TestFrmMain::refusalShowsTheServiceReason()
{
    QFETCH(bool, clearFirst);
    QFETCH(QString, text);
    QFETCH(QString, width);
    QFETCH(int, level);
    QFETCH(int, encoding);
    QFETCH(QString, message);

    // chartd itself, as the program meets it: empty texts are refused.
    chartd::ServerOptions options;
    options.port = 0;
    options.threads = 1;
    chartd::Server chartService(options);
    chartService.start();
    SetChartServiceBase("http://127.0.0.1:" + std::to_string(chartService.port()));
    RecordingDialogs dialogs;
    TForm1 form;
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(child<TImage>(form, "image2")->hasPicture());

    if (clearFirst) {
        child<QPushButton>(form, "btn3")->click();
    } else {
        child<TMemo>(form, "mmo1")->setText(text);
        child<QLineEdit>(form, "edt1")->setText(width);
        child<QComboBox>(form, "cbb1")->setCurrentIndex(level);
        child<QComboBox>(form, "cbb2")->setCurrentIndex(encoding);
    }
    QCOMPARE(child<TMemo>(form, "mmo1")->text(), text);
    child<QPushButton>(form, "btn1")->click();

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].kind, MessageKind::Plain);
    QCOMPARE(dialogs.shown[0].caption, kTitle);
    QCOMPARE(dialogs.shown[0].text, message);
    QVERIFY(!child<TImage>(form, "image2")->hasPicture());
    SetChartServiceBase(RefusingBaseUrl());
}

void TestFrmMain::proxyIsNotAskedForTheServiceOnLoopback_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::newRow("http_proxy") << QByteArray("http_proxy");
    QTest::newRow("all_proxy") << QByteArray("all_proxy");
    QTest::newRow("ALL_PROXY") << QByteArray("ALL_PROXY");
}

void TestFrmMain::proxyIsNotAskedForTheServiceOnLoopback()
{
    QFETCH(QByteArray, variable);
    FakeChartService service;
    RecordingDialogs dialogs;
    // A proxy that refuses every connection: a request sent through it would fetch nothing.
    const QByteArray closedProxy = QByteArray::fromStdString(RefusingBaseUrl());
    qputenv(variable.constData(), closedProxy);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    TForm1 form;
    child<QPushButton>(form, "btn1")->click();
    qunsetenv(variable.constData());

    QCOMPARE(service.requestCount(), std::size_t{2});
    QVERIFY(dialogs.shown.isEmpty());
    const auto decoded = decodeShown(form);
    QVERIFY(decoded.found);
    QCOMPARE(QString::fromStdString(decoded.text), kStartText);
}

void TestFrmMain::largerPictureIsCentredAndCut()
{
    FakeChartService service;
    RecordingDialogs dialogs;
    TForm1 form;
    QVERIFY(showActive(form));
    auto* image2 = child<TImage>(form, "image2");
    const QSize area = image2->size();
    child<QLineEdit>(form, "edt1")->setText(QString::number(area.width() + 100));
    child<QLineEdit>(form, "edt2")->setText(QString::number(area.height() + 60));
    form.btn1Click();
    QCOMPARE(image2->image().size(), area + QSize(100, 60));
    QCOMPARE(image2->pictureRect(), QRect(QPoint(-50, -30), area + QSize(100, 60)));

    // Painted unscaled: the area's centre pixel is the picture's centre pixel.
    const QImage painted = image2->grab().toImage();
    const QImage& picture = image2->image();
    QCOMPARE(painted.size(), area);
    for (const QPoint p : {QPoint(0, 0), QPoint(area.width() / 2, area.height() / 2),
                           QPoint(area.width() - 1, area.height() - 1)}) {
        QCOMPARE(QColor(painted.pixel(p)).rgb(), QColor(picture.pixel(p + QPoint(50, 30))).rgb());
    }
}

void TestFrmMain::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QRect>("geometry");  // empty: aligned, checked elsewhere

    auto row = [](const char* name, const char* parent, const QString& text, const QString& hint, QRect geometry) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << text << hint << geometry;
    };
    row("lbl5", "pnl1", "Data loss handling:", "", QRect(5, 1, 0, 0));
    row("lbl1", "pnl1", "Width:", "", QRect(277, 1, 0, 0));
    row("lbl2", "pnl1", "Height:", "", QRect(339, 1, 0, 0));
    row("lbl3", "pnl1", "Margins:", "", QRect(399, 1, 0, 0));
    row("lbl4", "pnl1", "Encoding:", "", QRect(457, 1, 0, 0));
    row("cbb1", "pnl1", "L  - Allows recovery of up to 7% data loss", "", QRect(5, 15, 266, 21));
    row("edt1", "pnl1", "150", "", QRect(277, 15, 52, 21));
    row("edt2", "pnl1", "150", "", QRect(339, 15, 52, 21));
    row("edt3", "pnl1", "1", "", QRect(399, 15, 52, 21));
    row("cbb2", "pnl1", "UTF-8", "", QRect(457, 15, 98, 21));
    row("btn1", "pnl5", "Generate", "Generate QR Code", QRect(4, 4, 90, 44));
    row("btn2", "pnl5", "Save...", "Save QR Code...", QRect(100, 4, 82, 44));
    row("btn3", "pnl5", "Clear", "Cleare All Fields", QRect(188, 4, 82, 44));
    row("btn6", "pnl5", "Copy", "Copy QR Image", QRect(276, 4, 82, 44));
    row("btn4", "pnl5", "Exit", "Exit Glyphon", QRect());
    row("btn5", "pnl5", "About...", "About Glyphon...", QRect());
    row("mmo1", "pnl3", kStartText, "Enter you text here", QRect());
    row("image2", "pnl4", "", "", QRect());
    row("pnl1", "Form1", "", "", QRect());
    row("pnl2", "Form1", "", "", QRect());
    row("pnl3", "pnl2", "", "", QRect());
    row("pnl4", "pnl2", "", "", QRect());
    row("pnl5", "pnl1", "", "", QRect());
}

void TestFrmMain::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QFETCH(QRect, geometry);

    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Glyphon 1.0"));
    QCOMPARE(form.size(), QSize(560, 344));
    QVERIFY(showActive(form));

    QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->toolTip(), hint);
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
    else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        QCOMPARE(button->iconSize(), QSize(32, 32));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->maxLength(), name == QLatin1String("edt3") ? 1 : 3);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QCOMPARE(combo->currentText(), text);
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
    } else if (auto* memo = qobject_cast<TMemo*>(control)) {
        QCOMPARE(memo->text(), text);
    } else if (auto* panel = qobject_cast<QFrame*>(control)) {
        QCOMPARE(panel->frameShape(), QFrame::Panel);
        QCOMPARE(panel->frameShadow(), QFrame::Raised);
        QCOMPARE(panel->lineWidth(), 1);
        QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
    }
    if (!geometry.isNull()) {
        QCOMPARE(control->pos(), geometry.topLeft());
        if (geometry.width() > 0)
            QCOMPARE(control->size(), geometry.size());
    }
}

void TestFrmMain::layoutFollowsTheWindowSize_data()
{
    QTest::addColumn<QSize>("grow");
    QTest::newRow("as shown") << QSize(0, 0);
    QTest::newRow("wider and taller") << QSize(250, 180);
    QTest::newRow("taller only") << QSize(0, 300);
}

void TestFrmMain::layoutFollowsTheWindowSize()
{
    QFETCH(QSize, grow);
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QVERIFY(showActive(form));
    form.resize(form.size() + grow);
    QTRY_COMPARE(form.size(), form.minimumSize().expandedTo(QSize(560, 344)) + grow);
    QCoreApplication::processEvents();

    const int w = form.width();
    const int h = form.height();
    const struct {
        const char* name;
        QRect expected;
    } cases[] = {
        {"pnl2", {0, 0, w, h - 92}},
        {"pnl1", {0, h - 92, w, 92}},
        {"pnl3", {1, 1, 272, h - 94}},
        {"mmo1", {4, 4, 264, h - 102}},
        {"pnl4", {273, 1, w - 274, h - 94}},
        {"image2", {4, 4, w - 282, h - 102}},
        {"pnl5", {1, 39, w - 2, 52}},
        {"btn1", {4, 4, 90, 44}},
        {"btn2", {100, 4, 82, 44}},
        {"btn3", {188, 4, 82, 44}},
        {"btn6", {276, 4, 82, 44}},
        {"btn5", {w - 178, 4, 84, 44}},
        {"btn4", {w - 88, 4, 82, 44}},
        {"edt1", {277, 15, 52, 21}},
        {"cbb2", {457, 15, 98, 21}},
        {"lbl4", {457, 1, 98, 13}},
    };
    for (const auto& c : cases) {
        const auto* control = form.findChild<QWidget*>(QString::fromLatin1(c.name));
        QVERIFY2(control, c.name);
        QVERIFY2(control->geometry() == c.expected,
                 qPrintable(QStringLiteral("%1: (%2,%3 %4x%5)").arg(QLatin1String(c.name))
                                .arg(control->x()).arg(control->y()).arg(control->width()).arg(control->height())));
    }
}

void TestFrmMain::minimumSizeAndPlacement()
{
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QVERIFY(showActive(form));

    const QSize frameExtra = form.frameGeometry().size() - form.size();
    QCOMPARE(form.minimumSize(), TForm1::kMinimumOuterSize - frameExtra);
    QVERIFY(form.frameGeometry().width() >= 576);
    QVERIFY(form.frameGeometry().height() >= 378);
    form.resize(300, 200);
    QTRY_COMPARE(form.frameGeometry().size(), TForm1::kMinimumOuterSize.expandedTo(QSize(560, 344) + frameExtra));

    // First shown centred on the whole desktop.
    const QRect desktop = form.screen()->virtualGeometry();
    form.resize(form.minimumSize());
    TForm1 second;
    QVERIFY(showActive(second));
    const QPoint offset = second.frameGeometry().center() - desktop.center();
    QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
             qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

void TestFrmMain::tabOrder()
{
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QVERIFY(showActive(form));
    const QStringList order = {"edt1", "edt2", "cbb1", "btn1", "btn2", "btn3", "btn4",
                               "btn5", "btn6", "edt3", "cbb2", "mmo1", "edt1"};
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
    }
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
    }
}

void TestFrmMain::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("presses");

    const int keypad = Qt::KeypadModifier;
    for (const char* name : {"btn1", "btn2", "btn3", "btn4", "btn5", "btn6"}) {
        QTest::addRow("Enter on %s", name) << QString::fromLatin1(name) << int(Qt::Key_Return) << 0 << true;
        QTest::addRow("keypad Enter on %s", name) << QString::fromLatin1(name) << int(Qt::Key_Enter) << keypad << true;
    }
    QTest::newRow("Space as before") << "btn3" << int(Qt::Key_Space) << 0 << true;
    QTest::newRow("Ctrl+Enter presses nothing") << "btn3" << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
    QTest::newRow("Shift+Enter presses nothing") << "btn1" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
}

void TestFrmMain::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, presses);

    // No picture and no About box: Save and Copy only warn, About... does nothing.
    SetChartServiceBase(RefusingBaseUrl());
    RecordingDialogs dialogs;
    TForm1 form;
    QVERIFY(showActive(form));
    QList<std::pair<QPushButton*, std::shared_ptr<QSignalSpy>>> spies;
    for (QPushButton* each : form.findChildren<QPushButton*>())
        spies.append({each, std::make_shared<QSignalSpy>(each, &QPushButton::clicked)});
    auto* focused = child<QPushButton>(form, button.toLatin1().constData());
    focused->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), focused);

    QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    for (const auto& [each, spy] : spies)
        QVERIFY2(spy->count() == (presses && each == focused ? 1 : 0), qPrintable(each->objectName()));
    for (const auto& shown : dialogs.shown)
        QVERIFY2(shown.text != QStringLiteral("Invalid key"), qPrintable(shown.text));
}

void TestFrmMain::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");   // the name a screen reader says; empty: not checked
    QTest::addColumn<QString>("label");  // the label that names it, through the labelled-by relation

    QTest::newRow("width") << "edt1" << "Width:" << "lbl1";
    QTest::newRow("height") << "edt2" << "Height:" << "lbl2";
    QTest::newRow("margin") << "edt3" << "Margins:" << "lbl3";
    // A list's name on Linux is its value; the label reaches screen readers through the relation.
    QTest::newRow("level list") << "cbb1" << "" << "lbl5";
    QTest::newRow("encoding list") << "cbb2" << "" << "lbl4";
    QTest::newRow("text box") << "mmo1" << "QR code text" << "";
    QTest::newRow("picture area") << "image2" << "QR code picture" << "";
    QTest::newRow("Generate") << "btn1" << "Generate" << "";
    QTest::newRow("Save...") << "btn2" << "Save..." << "";
    QTest::newRow("Clear") << "btn3" << "Clear" << "";
    QTest::newRow("Copy") << "btn6" << "Copy" << "";
    QTest::newRow("About...") << "btn5" << "About..." << "";
    QTest::newRow("Exit") << "btn4" << "Exit" << "";
}

void TestFrmMain::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, label);

    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QVERIFY(showActive(form));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form.findChild<QWidget*>(control));
    QVERIFY(accessible);
    if (!name.isEmpty())
        QCOMPARE(accessible->text(QAccessible::Name), name);

    QStringList labelledBy;
    for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
        labelledBy.append(other->object()->objectName());
    QCOMPARE(labelledBy, label.isEmpty() ? QStringList() : QStringList{label});
    if (!label.isEmpty()) {
        const QString labelText = child<QLabel>(form, label.toLatin1().constData())->text();
        QCOMPARE(QAccessible::queryAccessibleInterface(child<QLabel>(form, label.toLatin1().constData()))
                     ->text(QAccessible::Name),
                 labelText);
        if (!name.isEmpty())
            QCOMPARE(name, labelText);
    }
}

void TestFrmMain::firstActivationSelectsWidth()
{
    SetChartServiceBase(RefusingBaseUrl());
    RecordingDialogs dialogs;
    TForm1 form;
    QVERIFY(showActive(form));
    auto* edt1 = child<QLineEdit>(form, "edt1");
    auto* edt2 = child<QLineEdit>(form, "edt2");
    QCOMPARE(QApplication::focusWidget(), edt1);
    QCOMPARE(edt1->selectedText(), QStringLiteral("150"));

    // A digit typed at once replaces the selected text.
    QTest::keyClick(edt1, Qt::Key_7);
    QCOMPARE(edt1->text(), QStringLiteral("7"));

    // A click puts the caret, selecting nothing; Tab selects the whole text.
    QTest::mouseClick(edt2, Qt::LeftButton, {}, QPoint(4, edt2->height() / 2));
    QCOMPARE(QApplication::focusWidget(), edt2);
    QVERIFY(!edt2->hasSelectedText());
    QTest::keyClick(edt2, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), edt1);
    QCOMPARE(edt1->selectedText(), QStringLiteral("7"));
    QVERIFY(dialogs.shown.isEmpty());
}

void TestFrmMain::fontIsTahoma()
{
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.font().pointSize(), 8);
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        QSKIP("No Tahoma font on this system");
    QCOMPARE(QFontInfo(child<QLabel>(form, "lbl5")->font()).family(), QStringLiteral("Tahoma"));
}

void TestFrmMain::memoStartsWithAddressAndEmptyLine()
{
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    auto* memo = child<TMemo>(form, "mmo1");
    QCOMPARE(memo->text(), kStartText);
    QCOMPARE(memo->blockCount(), 2);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(showActive(form));

    // The caret goes onto the empty second line; Enter and Shift+Enter start new lines.
    memo->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo, QStringLiteral("ab"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(memo, QStringLiteral("c"));
    QCOMPARE(memo->text(), kStartText + QStringLiteral("ab\r\n\r\nc"));

    // Tab moves on rather than typing a tab.
    QTest::keyClick(memo, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("edt1"));
    QVERIFY(!memo->text().contains(QLatin1Char('\t')));
}

void TestFrmMain::memoLimitCountsLineBreaksAsTwo()
{
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QVERIFY(showActive(form));
    auto* memo = child<TMemo>(form, "mmo1");
    QCOMPARE(memo->maxLength(), 800);
    memo->setFocus();

    const struct {
        const char* name;
        QString start;
        std::function<void(TMemo*)> act;
        QString expected;
    } cases[] = {
        {"typing stops at 800", QString(798, QLatin1Char('a')),
         [](TMemo* m) { QTest::keyClicks(m, QStringLiteral("bcd")); },
         QString(798, QLatin1Char('a')) + QStringLiteral("bc")},
        {"a line break needs two", QString(799, QLatin1Char('a')),
         [](TMemo* m) { QTest::keyClick(m, Qt::Key_Return); }, QString(799, QLatin1Char('a'))},
        {"a line break fits in two", QString(798, QLatin1Char('a')),
         [](TMemo* m) { QTest::keyClick(m, Qt::Key_Return); },
         QString(798, QLatin1Char('a')) + QStringLiteral("\r\n")},
        {"paste is cut to fit", QString(790, QLatin1Char('a')),
         [](TMemo* m) {
             QGuiApplication::clipboard()->setText(QStringLiteral("1234\r\n5678\n9"));
             QTest::keyClick(m, Qt::Key_V, Qt::ControlModifier);
         },
         QString(790, QLatin1Char('a')) + QStringLiteral("1234\r\n5678")},
        {"typing over a selection", QStringLiteral("x\r\n") + QString(797, QLatin1Char('a')),
         [](TMemo* m) {
             QTest::keyClick(m, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClick(m, Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClicks(m, QStringLiteral("yz"));
         },
         QStringLiteral("yz") + QString(797, QLatin1Char('a'))},
    };
    for (const auto& c : cases) {
        memo->setText(c.start);
        memo->moveCursor(QTextCursor::End);
        c.act(memo);
        QVERIFY2(memo->text() == c.expected, c.name);
        QVERIFY2(memo->textLength() <= 800, c.name);
    }
}

void TestFrmMain::memoWrapsWithoutLineBreaks()
{
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QVERIFY(showActive(form));
    auto* memo = child<TMemo>(form, "mmo1");
    const QString longWord(200, QLatin1Char('w'));
    memo->setText(longWord);
    QCoreApplication::processEvents();
    QCOMPARE(memo->blockCount(), 1);
    QVERIFY(memo->document()->firstBlock().layout()->lineCount() > 1);
    QCOMPARE(memo->text(), longWord);
}

void TestFrmMain::typedCharactersHaveGlyphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("waving hand") << QStringLiteral("\U0001F44B");
    QTest::newRow("grinning face") << QStringLiteral("\U0001F600");
    QTest::newRow("red heart") << QStringLiteral("\u2764\uFE0F");
    QTest::newRow("hiragana") << QStringLiteral("\u3042\u3044");
    QTest::newRow("kanji") << QStringLiteral("\u6F22\u5B57");
}

void TestFrmMain::typedCharactersHaveGlyphs()
{
    QFETCH(QString, text);
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    auto* memo = child<TMemo>(form, "mmo1");
    memo->setText(text);

    // Laid out as the text box lays it out, every character is drawn by a font that has it:
    // none falls back to the missing-glyph box (glyph 0) of a font without it.
    QTextLayout layout(text, memo->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    QVERIFY(!runs.isEmpty());
    QStringList families;
    for (const QGlyphRun& run : runs) {
        families.append(run.rawFont().familyName());
        for (const quint32 glyph : run.glyphIndexes())
            QVERIFY2(glyph != 0, qPrintable(run.rawFont().familyName()));
    }
    for (const char32_t c : text.toUcs4()) {
        if (c == 0xFE0F)  // the emoji presentation selector draws nothing of its own
            continue;
        bool drawn = false;
        for (const QGlyphRun& run : runs)
            drawn = drawn || run.rawFont().supportsCharacter(c);
        QVERIFY2(drawn, qPrintable(QStringLiteral("U+%1 in none of %2").arg(uint(c), 4, 16).arg(families.join(u','))));
    }
}

void TestFrmMain::aboutShowsTheAboutBoxModally()
{
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    auto* aboutBox = new TAboutBox(&form);
    form.setAboutBox(aboutBox);
    QVERIFY(showActive(form));
    QVERIFY(!aboutBox->isVisible());

    QWidget* modal = nullptr;
    QTimer::singleShot(0, &form, [&modal, aboutBox] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        modal = QApplication::activeModalWidget();
        aboutBox->accept();
    });
    QTest::mouseClick(child<QPushButton>(form, "btn5"), Qt::LeftButton);
    QCOMPARE(modal, static_cast<QWidget*>(aboutBox));
    QVERIFY(!aboutBox->isVisible());
}

void TestFrmMain::identityIconAndGlyphs()
{
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Glyphon"));
    QCOMPARE(QApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
    QCOMPARE(QApplication::organizationName(), QStringLiteral("Tallowick"));

    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(48, 48)));
    for (const char* name : {"btn1", "btn2", "btn3", "btn4", "btn5", "btn6"}) {
        const auto* button = child<QPushButton>(form, name);
        QVERIFY2(!button->icon().isNull(), name);
        QCOMPARE(button->icon().availableSizes().value(0), QSize(32, 32));
    }
}

void TestFrmMain::exitAndCloseEndTheProgram_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Exit button") << true;
    QTest::newRow("title-bar close") << false;
}

void TestFrmMain::exitAndCloseEndTheProgram()
{
    QFETCH(bool, byButton);
    SetChartServiceBase(RefusingBaseUrl());
    TForm1 form;
    QVERIFY(showActive(form));
    // The event loop ends when the window closes; a watchdog ends it with 1 otherwise.
    QTimer::singleShot(0, &form, [&form, byButton] {
        if (byButton)
            QTest::mouseClick(child<QPushButton>(form, "btn4"), Qt::LeftButton);
        else
            form.close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(10'000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!form.isVisible());
}

void TestFrmMain::defaultErrorHandler_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("general error") << "Exception" << "Something failed.";
    QTest::newRow("ends in a full stop") << "EFCreateError" << "Cannot create file \"/x/y\". Permission denied.";
    QTest::newRow("standard exception") << "std" << "boom.";
    QTest::newRow("out of memory") << "bad_alloc" << "Out of memory.";
}

void TestFrmMain::defaultErrorHandler()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    RecordingDialogs dialogs;
    Thrower thrower;
    thrower.raise = [kind] {
        if (kind == QLatin1String("Exception"))
            throw Exception("Something failed");
        if (kind == QLatin1String("EFCreateError"))
            throw EFCreateError("Cannot create file \"/x/y\". Permission denied.");
        if (kind == QLatin1String("std"))
            throw std::runtime_error("boom");
        throw std::bad_alloc();
    };
    thrower.postRaise();
    QTRY_COMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].kind, MessageKind::Error);
    QCOMPARE(dialogs.shown[0].caption, kTitle);
    QCOMPARE(dialogs.shown[0].text, expected);

    // The program goes on: the next event is handled as usual.
    thrower.postRaise();
    QTRY_COMPARE(dialogs.shown.size(), 2);
}

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    SetUpApplication(application);
    TestFrmMain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmMain.moc"
