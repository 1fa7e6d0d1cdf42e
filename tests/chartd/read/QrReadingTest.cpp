#include "chartd/read/QrReading.h"

#include "ImageMagick.h"
#include "TestPictures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using chartd::GrayPicture;
using chartd::readQrCodes;
using chartd::readQrTexts;
using chartd::test::chartPicture;
using chartd::test::imageMagickConvert;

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

// A picture placed with its top-left corner at (left, top).
struct Placed {
    GrayPicture picture;
    int left = 0;
    int top = 0;
};

// The pictures on a white canvas of width x height pixels.
GrayPicture onWhiteCanvas(int width, int height, const std::vector<Placed>& placed)
{
    GrayPicture out;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * height, 255);
    for (const Placed& p : placed) {
        for (int y = 0; y < p.picture.height; ++y) {
            for (int x = 0; x < p.picture.width; ++x)
                out.pixels[std::size_t(p.top + y) * width + p.left + x] = p.picture.pixels[std::size_t(y) * p.picture.width + x];
        }
    }
    return out;
}

// chartd's chart of the text, 150 x 150 pixels, as gray.
GrayPicture code150(const std::string& text)
{
    return chartd::decodePicture(chartPicture("chs=150x150&chl=" + text));
}

TEST(QrReading, EveryCodeOfASheetOfAlignedCodesIsReadInReadingOrder)
{
    struct Case {
        const char* name;
        std::size_t columns;
        std::size_t rows;
        int side;                      // pixels of each chart
        std::string convertArguments;  // applied to the whole sheet, if any
    };
    const std::vector<Case> cases = {
        {"2 x 2", 2, 2, 150, ""},
        {"3 x 3", 3, 3, 150, ""},
        {"4 x 4", 4, 4, 150, ""},
        {"6 columns, 5 rows", 6, 5, 150, ""},
        {"3 x 3, light codes on dark", 3, 3, 150, "-negate"},
        // The whole picture and its halves show one code of these; its thirds show the rest.
        {"8 columns, 12 rows of 100 x 100", 8, 12, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> charts;
        std::vector<std::string> texts;
        const std::string size = std::to_string(c.side) + "x" + std::to_string(c.side);
        for (std::size_t i = 0; i < c.columns * c.rows; ++i) {
            texts.push_back("code-" + std::to_string(i));
            charts.push_back(chartPicture("chs=" + size + "&chl=" + texts.back()));
        }
        std::string sheet = chartd::test::imageMagickGrid(charts, c.columns);
        if (!c.convertArguments.empty())
            sheet = imageMagickConvert(sheet, c.convertArguments, "png");
        const GrayPicture picture = chartd::decodePicture(sheet);
        ASSERT_EQ(picture.width, c.side * int(c.columns));
        ASSERT_EQ(picture.height, c.side * int(c.rows));
        EXPECT_EQ(readQrTexts(picture), texts);
    }
}

TEST(QrReading, ALightCodeOnADarkGroundIsRead)
{
    const std::string chart = chartPicture("chs=200x200&chl=negated");
    EXPECT_EQ(readQrCodes(imageMagickConvert(chart, "-negate", "png")), std::vector<std::string>{"negated"});
    EXPECT_EQ(readQrCodes(imageMagickConvert(chart, "-negate", "jpg")), std::vector<std::string>{"negated"});
}

TEST(QrReading, CodesAreReadRowByRowEvenWhenTheirTopsDiffer)
{
    const GrayPicture turned =
        chartd::decodePicture(imageMagickConvert(chartPicture("chs=150x150&chl=b1"),
                                                 "-background white -rotate 6 -gravity center -extent 150x150", "png"));
    const GrayPicture small = chartd::decodePicture(chartPicture("chs=100x100&chl=a2"));
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<Placed> codes;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"the middle code of the first row a pixel higher", 600, 400,
         {{code150("a1"), 20, 21}, {code150("b1"), 210, 20}, {code150("c1"), 400, 21},
          {code150("a2"), 20, 220}, {code150("b2"), 210, 222}, {code150("c2"), 400, 220}},
         {"a1", "b1", "c1", "a2", "b2", "c2"}},
        {"the last code of the first row four pixels higher, the first of the second lower", 600, 400,
         {{code150("a1"), 20, 24}, {code150("b1"), 210, 24}, {code150("c1"), 400, 20},
          {code150("a2"), 20, 226}, {code150("b2"), 210, 220}, {code150("c2"), 400, 220}},
         {"a1", "b1", "c1", "a2", "b2", "c2"}},
        {"the middle code turned by 6 degrees", 600, 200,
         {{code150("a1"), 20, 20}, {turned, 210, 20}, {code150("c1"), 400, 20}},
         {"a1", "b1", "c1"}},
        {"a small code left of a large one, centred on it", 400, 200,
         {{code150("b2"), 230, 20}, {small, 40, 45}},
         {"a2", "b2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readQrTexts(onWhiteCanvas(c.width, c.height, c.codes)), c.texts);
    }
}

TEST(QrReading, NoLaterSearchStartsOnceTheTimeIsUp)
{
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // The whole picture is always searched once.
    EXPECT_EQ(readQrTexts(code150("first"), past), std::vector<std::string>{"first"});
    // The search of the inverted pixels comes later.
    const GrayPicture negated = chartd::decodePicture(imageMagickConvert(chartPicture("chs=150x150&chl=later"), "-negate", "png"));
    EXPECT_EQ(readQrTexts(negated), std::vector<std::string>{"later"});
    EXPECT_EQ(readQrTexts(negated, past), std::vector<std::string>{});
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

// Pixels from a bilevel ZXing matrix, 0 for set.
GrayPicture grayOf(const ZXing::BitMatrix& bits)
{
    GrayPicture picture;
    picture.width = bits.width();
    picture.height = bits.height();
    for (int y = 0; y < bits.height(); ++y) {
        for (int x = 0; x < bits.width(); ++x)
            picture.pixels.push_back(bits.get(x, y) ? 0 : 255);
    }
    return picture;
}

TEST(QrReading, APictureWithoutQrCodeGivesNoText)
{
    // The chart of "hello" at 200 x 200 pixels is a version 1 symbol at 6 pixels a module from
    // (37, 37): the rectangle covers its bottom-right 12 x 12 modules and leaves its three finders.
    const std::string hello = chartPicture("chs=200x200&chld=L&chl=hello");
    struct Case {
        const char* name;
        GrayPicture picture;
    };
    const std::vector<Case> cases = {
        {"white", chartd::decodePicture(chartd::test::imageMagickDraw("-size 200x100 xc:white", "png"))},
        {"black", chartd::decodePicture(chartd::test::imageMagickDraw("-size 300x300 xc:black", "png"))},
        {"a cloudy photo-like picture",
         chartd::decodePicture(chartd::test::imageMagickDraw("-seed 7 -size 600x400 plasma:fractal -colorspace gray", "png"))},
        // A Code 128 barcode is a code, but not a QR code.
        {"a code 128 barcode",
         grayOf(ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).encode(std::string("12345678"), 300, 80))},
        {"three finder patterns without their code",
         chartd::decodePicture(imageMagickConvert(hello, "-fill white -draw 'rectangle 91,91 162,162'", "png"))},
        {"no pixels", GrayPicture{}},
    };
    // The painted-over chart held a code before.
    ASSERT_EQ(readQrCodes(hello), std::vector<std::string>{"hello"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readQrTexts(c.picture), std::vector<std::string>{});
    }
}

}  // namespace
