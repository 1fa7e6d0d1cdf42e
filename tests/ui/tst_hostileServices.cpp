// The main window against chart services that answer badly: every answer ends in the message
// or the empty picture it should, never in a crash or a hang, and the window goes on working.
#include "FakeChartService.h"
#include "FormTesting.h"
#include "RecordingServices.h"

#include "Internet.h"
#include "QrDecode.h"
#include "StartUp.h"
#include "TApplication.h"
#include "TImage.h"
#include "TMemo.h"
#include "TPngImage.h"
#include "frmMain.h"

#include <QMetaType>
#include <QPushButton>
#include <QTest>

#include <zlib.h>

#include <cstdint>
#include <string>

namespace {

using testsupport::Reply;

// What the user meets after a Generate against a bad service.
enum class Outcome {
    Nothing,        // no message, empty picture
    InvalidHeader,  // the decoder's invalid-header message
    DecoderFault,   // some other message of the decoder, naming the fault
    OutOfMemory,    // "Out of memory"
    Refusal,        // the service's reason, the whole message given
};

void appendBigEndian(std::string& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xff);
}

std::uint32_t readBigEndian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// One PNG chunk: length, type, data, CRC over type and data.
std::string chunk(const std::string& type, const std::string& data)
{
    std::string out;
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    appendBigEndian(out, static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return out;
}

std::string goodPng()
{
    return FakeChartService::qrPng("hostile", 150, 150);
}

// The good picture with one bit of its first image-data chunk's CRC flipped.
std::string pngWithBadCrc()
{
    std::string png = goodPng();
    std::size_t at = 8;
    while (at + 8 <= png.size() && png.compare(at + 4, 4, "IDAT") != 0)
        at += 12 + readBigEndian(png, at);
    const std::size_t crcAt = at + 8 + readBigEndian(png, at);
    png[crcAt] = static_cast<char>(png[crcAt] ^ 0x01);
    return png;
}

// A well-formed PNG whose header declares width x height 8-bit gray pixels; its image data
// holds only the first row, far too little for that size.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height)
{
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header += std::string{8, 0, 0, 0, 0};  // depth 8, gray, deflate, no filter, no interlace
    const std::string row(1 + static_cast<std::size_t>(width) % 4096, '\0');
    uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.data()),
             static_cast<uLong>(row.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", {});
}

}  // namespace

Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(Outcome)

class TestHostileServices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void badAnswerThenGoodService_data();
    void badAnswerThenGoodService();

private:
    InternetTimeouts m_savedTimeouts;
};

void TestHostileServices::initTestCase()
{
    // A server that never answers would otherwise hold each Generate for the full minute.
    m_savedTimeouts = GetInternetTimeouts();
    SetInternetTimeouts({std::chrono::milliseconds(3000), std::chrono::milliseconds(1000)});
}

void TestHostileServices::cleanupTestCase()
{
    SetInternetTimeouts(m_savedTimeouts);
}

void TestHostileServices::badAnswerThenGoodService_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<Outcome>("outcome");
    // Words the decoder's message must hold, for a decoder fault; the message, for a refusal.
    QTest::addColumn<QString>("naming");
    // Requests the bad Generate makes at the least: a redirection loop is followed a while.
    QTest::addColumn<int>("requests");

    const std::string png = goodPng();
    QTest::newRow("HTML error page") << Reply::withStatus(500, "<html><body><h1>500 Internal Server Error</h1></body></html>")
                                     << Outcome::InvalidHeader << QString() << 1;
    QTest::newRow("HTML error page with status 400")
        << Reply::withStatus(400, "<html><body><h1>400 Bad Request</h1></body></html>") << Outcome::InvalidHeader
        << QString() << 1;
    QTest::newRow("one-line refusal in plain text")
        << Reply::withStatus(503, "busy drawing, try again\n", "text/plain") << Outcome::Refusal
        << QStringLiteral("The chart service refused the request: busy drawing, try again") << 1;
    QTest::newRow("plain text with a status of success")
        << Reply::ok("busy drawing, try again\n", "text/plain") << Outcome::InvalidHeader << QString() << 1;
    QTest::newRow("plain-text refusal past 200 bytes")
        << Reply::withStatus(400, std::string(201, 'r') + "\n", "text/plain") << Outcome::InvalidHeader << QString() << 1;
    QTest::newRow("two-line plain-text refusal")
        << Reply::withStatus(400, "first line\nsecond line\n", "text/plain") << Outcome::InvalidHeader << QString() << 1;
    QTest::newRow("4-byte body") << Reply::ok("\x89PNG", "image/png") << Outcome::InvalidHeader << QString() << 1;
    QTest::newRow("truncated PNG") << Reply::ok(png.substr(0, png.size() / 2), "image/png") << Outcome::DecoderFault
                                   << QString() << 1;
    QTest::newRow("PNG with a bad CRC") << Reply::ok(pngWithBadCrc(), "image/png") << Outcome::DecoderFault
                                        << QStringLiteral("CRC") << 1;
    QTest::newRow("PNG declaring 100000 x 100000 pixels") << Reply::ok(pngDeclaring(100'000, 100'000), "image/png")
                                                           << Outcome::DecoderFault
                                                           << QStringLiteral("100000 x 100000") << 1;
    QTest::newRow("endless body") << Reply::endless() << Outcome::OutOfMemory << QString() << 1;
    QTest::newRow("accepts and never answers") << Reply::hang() << Outcome::Nothing << QString() << 1;
    QTest::newRow("redirect loop") << Reply::redirect("/chart?again") << Outcome::Nothing << QString() << 10;
    QTest::newRow("stalls halfway through the body") << Reply::ok(png, "image/png").pausingAfter(png.size() / 2)
                                                     << Outcome::DecoderFault << QString() << 1;
    QTest::newRow("body cut short mid-stream") << Reply::truncated(png, png.size() / 3) << Outcome::DecoderFault
                                               << QString() << 1;
}

void TestHostileServices::badAnswerThenGoodService()
{
    QFETCH(Reply, reply);
    QFETCH(Outcome, outcome);
    QFETCH(QString, naming);
    QFETCH(int, requests);

    FakeChartService service;
    RecordingDialogs dialogs;
    TForm1 form;
    auto* image2 = child<TImage>(form, "image2");
    auto* btn1 = child<QPushButton>(form, "btn1");
    QVERIFY(image2->hasPicture());

    service.answerWith(reply);
    const std::size_t requestsBefore = service.requestCount();
    btn1->click();
    QVERIFY(service.requestCount() - requestsBefore >= static_cast<std::size_t>(requests));

    QVERIFY(!image2->hasPicture());
    const QString invalidHeader = QString::fromUtf8(TPngImage::kInvalidHeaderMessage);
    if (outcome == Outcome::Nothing) {
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.value(0).text));
    } else {
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, MessageKind::Plain);
        QCOMPARE(dialogs.shown[0].caption, QStringLiteral("QR Codes Generator"));
        const QString text = dialogs.shown[0].text;
        switch (outcome) {
        case Outcome::InvalidHeader:
            QCOMPARE(text, invalidHeader);
            break;
        case Outcome::DecoderFault:
            QVERIFY2(!text.isEmpty() && text != invalidHeader && text != QStringLiteral("Out of memory"),
                     qPrintable(text));
            QVERIFY2(text.contains(naming), qPrintable(text));
            break;
        case Outcome::OutOfMemory:
            QCOMPARE(text, QStringLiteral("Out of memory"));
            break;
        case Outcome::Refusal:
            QCOMPARE(text, naming);
            break;
        case Outcome::Nothing:
            break;
        }
    }

    // The window goes on working: the next Generate against a good service shows its picture.
    dialogs.shown.clear();
    service.answerWithQr();
    const QString text = QStringLiteral("after a bad answer\r\nsecond line");
    child<TMemo>(form, "mmo1")->setText(text);
    btn1->click();
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.value(0).text));
    QVERIFY(image2->hasPicture());
    const auto decoded = decodeShown(form);
    QVERIFY(decoded.found);
    QCOMPARE(QString::fromStdString(decoded.text), text);
}

int main(int argc, char** argv)
{
    testsupport::clearProxyEnvironment();
    TApplication application(argc, argv);
    SetUpApplication(application);
    TestHostileServices test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostileServices.moc"
