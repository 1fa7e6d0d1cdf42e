#include "chartd/read/QrReading.h"

#include "TestPictures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using chartd::GrayPicture;
using chartd::readQrCodes;
using chartd::readQrTexts;
using chartd::test::chartPicture;

std::string percentEncoded(const std::string& bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Pictures side by side on a white canvas, top-aligned, with a white gap between them.
GrayPicture sideBySide(const std::vector<GrayPicture>& pictures, int gap)
{
    GrayPicture out;
    for (const GrayPicture& p : pictures) {
        out.width += p.width + gap;
        out.height = std::max(out.height, p.height);
    }
    out.pixels.assign(std::size_t(out.width) * out.height, 255);
    int left = 0;
    for (const GrayPicture& p : pictures) {
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x)
                out.pixels[std::size_t(y) * out.width + left + x] = p.pixels[std::size_t(y) * p.width + x];
        }
        left += p.width + gap;
    }
    return out;
}

TEST(QrReading, TextsComeBackAsUtf8InEveryCharacterSet)
{
    struct Case {
        const char* name;
        std::string parameters;
        std::string text;  // UTF-8
    };
    const std::vector<Case> cases = {
        {"ascii", "chl=hello", "hello"},
        {"utf-8 with its ECI", "choe=UTF-8&chl=" + percentEncoded("Grüße, 日本, 🙂"), "Grüße, 日本, 🙂"},
        {"iso-8859-1 without ECI", "choe=ISO-8859-1&chl=" + percentEncoded("Café ½"), "Café ½"},
        {"shift_jis kanji", "choe=Shift_JIS&chl=" + percentEncoded("日本語のテキスト"), "日本語のテキスト"},
        {"shift_jis kanji and ascii", "choe=Shift_JIS&chl=" + percentEncoded("QR 漢字 2024"), "QR 漢字 2024"},
        {"control characters and quotes", "chl=" + percentEncoded("a\"b\\c\n\t"), "a\"b\\c\n\t"},
        {"numeric", "chl=0123456789", "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readQrCodes(chartPicture("chs=300x300&" + c.parameters)), std::vector<std::string>{c.text});
    }
}

TEST(QrReading, EveryCodeInAPictureIsReadInReadingOrder)
{
    const GrayPicture left = chartd::decodePicture(chartPicture("chs=150x150&chl=left"));
    const GrayPicture right = chartd::decodePicture(chartPicture("chs=150x150&chl=right"));
    EXPECT_EQ(readQrTexts(sideBySide({left, right}, 40)), (std::vector<std::string>{"left", "right"}));
    EXPECT_EQ(readQrTexts(sideBySide({right, left}, 40)), (std::vector<std::string>{"right", "left"}));
}

TEST(QrReading, APictureWithoutQrCodeGivesNoText)
{
    GrayPicture blank;
    blank.width = 200;
    blank.height = 100;
    blank.pixels.assign(200 * 100, 255);
    EXPECT_TRUE(readQrTexts(blank).empty());

    // A Code 128 barcode is a code, but not a QR code.
    const ZXing::BitMatrix bars = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).encode(std::string("12345678"), 300, 80);
    GrayPicture barcode;
    barcode.width = bars.width();
    barcode.height = bars.height();
    for (int y = 0; y < bars.height(); ++y) {
        for (int x = 0; x < bars.width(); ++x)
            barcode.pixels.push_back(bars.get(x, y) ? 0 : 255);
    }
    EXPECT_TRUE(readQrTexts(barcode).empty());

    EXPECT_TRUE(readQrTexts(GrayPicture{}).empty());
}

}  // namespace
