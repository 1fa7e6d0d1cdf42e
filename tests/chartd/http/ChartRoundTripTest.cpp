// Charts fetched over real HTTP from an in-process server and read back with ZXing-cpp.
#include "ChartPictures.h"
#include "HttpClient.h"
#include "QrDecode.h"
#include "SharedServerTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using chartd::test::HttpRequest;
using chartd::test::HttpResponse;
using chartd::test::perform;
using glyphon::test::DecodedQr;
using glyphon::test::decodeQrPng;

class ChartRoundTrip : public chartd::test::SharedServerTest {
protected:
    static std::string chartUrl(const std::string& query) { return url("/chart?" + query); }
};

std::uint32_t bigEndian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// Checks the PNG header and where the symbol sits: exact size, 1-bit grayscale, the largest
// whole pixels per module that fits symbol plus margin, a quiet zone of at least the margin on
// every side, centred.
void expectLayout(const std::string& png, const DecodedQr& qr, int width, int height, int margin)
{
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(png, 16), std::uint32_t(width));
    EXPECT_EQ(bigEndian(png, 20), std::uint32_t(height));
    EXPECT_EQ(png[24], 1) << "bit depth";
    EXPECT_EQ(png[25], 0) << "colour type (grayscale)";

    ASSERT_GT(qr.modules, 0) << "symbol not measurable";
    const int scale = std::min(width, height) / (qr.modules + 2 * margin);
    EXPECT_EQ(qr.modulePixels, scale);
    const int symbolPixels = qr.modules * qr.modulePixels;
    EXPECT_EQ(qr.right - qr.left, symbolPixels);
    EXPECT_EQ(qr.bottom - qr.top, symbolPixels);
    EXPECT_EQ(qr.left, (width - symbolPixels) / 2);
    EXPECT_EQ(qr.top, (height - symbolPixels) / 2);
    EXPECT_LE(std::abs(qr.quietLeft() - qr.quietRight()), 1);
    EXPECT_LE(std::abs(qr.quietTop() - qr.quietBottom()), 1);
    const int quiet = margin * qr.modulePixels;
    EXPECT_GE(std::min({qr.quietLeft(), qr.quietRight(), qr.quietTop(), qr.quietBottom()}), quiet);
}

struct RoundTripCase {
    const char* name;
    std::string query;        // everything after "/chart?"
    std::string text;         // what a reader must show, UTF-8
    std::string level;        // "L", "M", "Q", "H"
    int width;
    int height;
    int margin;
    std::string decoderCharset = {};  // for byte-mode data without ECI
    bool eci = false;
};

TEST_F(ChartRoundTrip, EveryRequestDecodesToItsTextAtItsLevelAndLayout)
{
    const std::string japanese = "日本語のテキスト、漢字とかな";  // all in kanji mode
    const std::string mixed = "Grüße, Привет, 你好, مرحبا 😀";
    const std::vector<RoundTripCase> cases = {
        {"plain ascii", "chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=hello", "hello", "L", 150, 150, 1},
        {"a url", "cht=qr&chs=200x200&chl=" + chartd::test::percentEncode("https://example.org/a/b?c=d&e=f#g"),
         "https://example.org/a/b?c=d&e=f#g", "L", 200, 200, 4},
        {"plus is a space", "cht=qr&chs=150x150&chl=a+b%26c", "a b&c", "L", 150, 150, 4},
        {"escaped plus is a plus", "cht=qr&chs=150x150&chl=1%2B1%3D2", "1+1=2", "L", 150, 150, 4},
        {"lines joined by crlf", "cht=qr&chs=200x200&chl=first%0D%0Asecond%0D%0Athird", "first\r\nsecond\r\nthird", "L",
         200, 200, 4},
        {"latin-1 under ISO-8859-1", "cht=qr&chs=200x200&choe=ISO-8859-1&chl=" + chartd::test::percentEncode("Café crème, façade ½"),
         "Café crème, façade ½", "L", 200, 200, 4, "ISO-8859-1"},
        {"windows-1252 bytes under ISO-8859-1", "cht=qr&chs=200x200&choe=iso-8859-1&chl=caf%E9", "café", "L", 200, 200,
         4, "ISO-8859-1"},
        {"japanese under Shift_JIS", "cht=qr&chs=250x250&chld=M&choe=Shift_JIS&chl=" + chartd::test::percentEncode(japanese),
         japanese, "M", 250, 250, 4, "Shift_JIS"},
        {"mixed scripts and emoji under UTF-8", "cht=qr&chs=300x300&choe=UTF-8&chld=Q&chl=" + chartd::test::percentEncode(mixed),
         mixed, "Q", 300, 300, 4, {}, true},
        {"bytes that are not UTF-8", "cht=qr&chs=200x200&chl=%E9t%E9+%80", "été €", "L", 200, 200, 4, {}, true},
        {"empty choe means UTF-8", "cht=qr&chs=200x200&choe=&chl=%C3%A9", "é", "L", 200, 200, 4, {}, true},
        {"level L", "cht=qr&chs=200x200&chld=L|2&chl=LEVEL+TEST+123", "LEVEL TEST 123", "L", 200, 200, 2},
        {"level M", "cht=qr&chs=200x200&chld=M|2&chl=LEVEL+TEST+123", "LEVEL TEST 123", "M", 200, 200, 2},
        {"level Q", "cht=qr&chs=200x200&chld=Q|2&chl=LEVEL+TEST+123", "LEVEL TEST 123", "Q", 200, 200, 2},
        {"level H", "cht=qr&chs=200x200&chld=H|2&chl=LEVEL+TEST+123", "LEVEL TEST 123", "H", 200, 200, 2},
        {"margin 0", "cht=qr&chs=120x120&chld=L|0&chl=margin", "margin", "L", 120, 120, 0},
        {"margin 1", "cht=qr&chs=120x120&chld=L|1&chl=margin", "margin", "L", 120, 120, 1},
        {"margin 4", "cht=qr&chs=120x120&chld=L|4&chl=margin", "margin", "L", 120, 120, 4},
        {"margin 10", "cht=qr&chs=120x120&chld=L|10&chl=margin", "margin", "L", 120, 120, 10},
        {"empty margin means 4", "cht=qr&chs=120x120&chld=M|&chl=margin", "margin", "M", 120, 120, 4},
        {"wide picture", "cht=qr&chs=400x150&chl=wide", "wide", "L", 400, 150, 4},
        {"tall picture", "cht=qr&chs=151x333&chld=H|3&chl=tall", "tall", "H", 151, 333, 3},
        {"largest size", "cht=qr&chs=1000x1000&chld=L|4&chl=" + std::string(600, 'z'), std::string(600, 'z'), "L", 1000,
         1000, 4},
        {"order free, unknown ignored, first counts",
         "chl=first&foo=bar&chld=Q|2&chs=160x160&cht=qr&chl=second&chs=10x10", "first", "Q", 160, 160, 2},
        {"digits", "cht=qr&chs=150x150&chl=0123456789012345678901234567890123456789", "0123456789012345678901234567890123456789",
         "L", 150, 150, 4},
    };

    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = perform({"GET", chartUrl(c.query)});
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.header("Content-Type"), "image/png");
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
        EXPECT_EQ(response.header("Cache-Control"), "public, max-age=86400");
        const DecodedQr qr = decodeQrPng(response.body, c.decoderCharset);
        ASSERT_TRUE(qr.found);
        EXPECT_EQ(qr.text, c.text);
        EXPECT_EQ(qr.ecLevel, c.level);
        EXPECT_EQ(qr.hasEci, c.eci);
        expectLayout(response.body, qr, c.width, c.height, c.margin);
    }
}

using Colour = std::array<int, 4>;  // red, green, blue, alpha

struct FormatCase {
    const char* name;
    std::string query;        // a default PNG request, everything after "/chart?"
    std::string options;      // what is added to it: "&chof=...&chf=...&chco=..."
    std::string contentType;
    Colour modules;           // what a module pixel must read as (alpha 0: any colour)
    Colour background;
    std::string text;
};

std::optional<chartd::test::RgbaPicture> decodePicture(const HttpResponse& response)
{
    const std::string type = response.header("Content-Type");
    if (type == "image/png")
        return chartd::test::readPngRgba(response.body);
    if (type == "image/gif")
        return chartd::test::readGifRgba(response.body);
    if (type == "image/svg+xml")
        return chartd::test::renderSvgRgba(response.body);
    return std::nullopt;
}

// Whether a pixel reads as the colour, to within one step a channel (a renderer's rounding of
// partial opacity); a fully transparent colour matches any fully transparent pixel.
bool matches(const std::uint8_t* pixel, const Colour& colour)
{
    if (colour[3] == 0)
        return pixel[3] == 0;
    for (int c = 0; c < 4; ++c) {
        if (std::abs(pixel[c] - colour[std::size_t(c)]) > 1)
            return false;
    }
    return true;
}

TEST_F(ChartRoundTrip, EveryFormatAndColourDecodesToItsTextWithThePngsModules)
{
    const std::string hello = "cht=qr&chs=150x150&chld=L|1&chl=hello";
    const std::string wide = "cht=qr&chs=331x163&chld=M|3&chl=" + chartd::test::percentEncode("Grüße aus Köln");
    const Colour black{0, 0, 0, 255};
    const Colour white{255, 255, 255, 255};
    const Colour clear{0, 0, 0, 0};
    const Colour navy{0x1A, 0x23, 0x7E, 255};
    const Colour cream{0xFF, 0xF8, 0xE1, 255};
    const std::vector<FormatCase> cases = {
        {"gif", hello, "&chof=gif", "image/gif", black, white, "hello"},
        {"svg", hello, "&chof=svg", "image/svg+xml", black, white, "hello"},
        {"png named", hello, "&chof=png", "image/png", black, white, "hello"},
        {"gif, odd size", wide, "&chof=GIF", "image/gif", black, white, "Grüße aus Köln"},
        {"svg, odd size", wide, "&chof=svg", "image/svg+xml", black, white, "Grüße aus Köln"},
        {"png in colour", hello, "&chco=1A237E&chf=bg,s,FFF8E1", "image/png", navy, cream, "hello"},
        {"gif in colour", wide, "&chof=gif&chco=1a237e&chf=bg,s,fff8e1", "image/gif", navy, cream, "Grüße aus Köln"},
        {"svg in colour", wide, "&chof=svg&chco=1A237EFF&chf=bg,s,FFF8E1", "image/svg+xml", navy, cream,
         "Grüße aus Köln"},
        {"png on transparent", hello, "&chf=bg,s,FFFFFF00", "image/png", black, clear, "hello"},
        {"gif on transparent", hello, "&chof=gif&chf=bg,s,00000000&chco=1A237E", "image/gif", navy, clear, "hello"},
        {"svg on transparent", wide, "&chof=svg&chf=bg,s,12345600", "image/svg+xml", black, clear, "Grüße aus Köln"},
        {"png on half-transparent white", hello, "&chf=bg,s,FFFFFF80", "image/png", black, {255, 255, 255, 128},
         "hello"},
        {"svg on half-transparent white", hello, "&chof=svg&chf=bg,s,FFFFFF80", "image/svg+xml", black,
         {255, 255, 255, 128}, "hello"},
        {"png, half-transparent modules", hello, "&chco=00000080", "image/png", {127, 127, 127, 255}, white, "hello"},
        {"svg, half-transparent modules", hello, "&chof=svg&chco=00000080", "image/svg+xml", {127, 127, 127, 255},
         white, "hello"},
        {"png, gray just above 3:1", hello, "&chco=949494", "image/png", {0x94, 0x94, 0x94, 255}, white, "hello"},
        {"svg, teal on cream just above 3:1", wide, "&chof=svg&chco=30A090&chf=bg,s,FFF8E0", "image/svg+xml",
         {0x30, 0xA0, 0x90, 255}, {0xFF, 0xF8, 0xE0, 255}, "Grüße aus Köln"},
    };

    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse reference = perform({"GET", chartUrl(c.query)});
        ASSERT_EQ(reference.status, 200) << reference.body;
        const auto expected = chartd::test::readPngRgba(reference.body);
        ASSERT_TRUE(expected);

        const HttpResponse response = perform({"GET", chartUrl(c.query + c.options)});
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.header("Content-Type"), c.contentType);
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
        EXPECT_EQ(response.header("Cache-Control"), "public, max-age=86400");
        const bool samePicture = c.options == "&chof=png";
        EXPECT_EQ(response.header("ETag") == reference.header("ETag"), samePicture);
        EXPECT_EQ(response.body == reference.body, samePicture);
        if (c.contentType == "image/gif") {
            EXPECT_EQ(response.body.substr(0, 6), "GIF89a");
        }
        if (c.contentType == "image/svg+xml") {
            const std::string w = std::to_string(expected->width);
            const std::string h = std::to_string(expected->height);
            EXPECT_NE(response.body.find(" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\""),
                      std::string::npos);
            EXPECT_NE(response.body.find("shape-rendering=\"crispEdges\""), std::string::npos);
            EXPECT_EQ(response.body.find("<path"), response.body.rfind("<path")) << "one path";
        }

        const auto picture = decodePicture(response);
        ASSERT_TRUE(picture) << "not decodable as " << c.contentType;
        ASSERT_EQ(picture->width, expected->width);
        ASSERT_EQ(picture->height, expected->height);
        int wrong = 0;
        for (int y = 0; y < picture->height; ++y) {
            for (int x = 0; x < picture->width; ++x) {
                const bool module = expected->at(x, y)[0] < 128;
                if (!matches(picture->at(x, y), module ? c.modules : c.background) && wrong++ < 3) {
                    const std::uint8_t* p = picture->at(x, y);
                    ADD_FAILURE() << "pixel " << x << "," << y << (module ? " (module)" : " (background)") << " reads "
                                  << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels unlike the PNG's";

        const std::vector<std::uint8_t> rgb = chartd::test::onWhite(*picture);
        const DecodedQr qr = glyphon::test::decodeQr(rgb.data(), picture->width, picture->height, 3);
        ASSERT_TRUE(qr.found);
        EXPECT_EQ(qr.text, c.text);
    }
}

TEST_F(ChartRoundTrip, ShiftJisUsesCodePage932ForCharactersTheStrictTableLacks)
{
    // FULLWIDTH TILDE and the two-byte NEC circled digit exist only in code page 932; WAVE DASH is
    // the strict table's name for the same code as the tilde.
    struct Case {
        const char* name;
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"fullwidth tilde", "～", "\x81\x60"},
        {"wave dash", "〜", "\x81\x60"},
        {"circled digit one", "①", "\x87\x40"},
        {"kanji and ascii", "東京 2024", "\x93\x8c\x8b\x9e 2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response =
            perform({"GET", chartUrl("cht=qr&chs=200x200&choe=SHIFT_JIS&chl=" + chartd::test::percentEncode(c.text))});
        ASSERT_EQ(response.status, 200) << response.body;
        const DecodedQr qr = decodeQrPng(response.body, "Shift_JIS");
        ASSERT_TRUE(qr.found);
        EXPECT_EQ(qr.bytes, c.bytes);
        EXPECT_FALSE(qr.hasEci);
    }
}

TEST_F(ChartRoundTrip, PostCarriesTheParametersInItsBody)
{
    const std::string text(1500, 'p');
    HttpRequest request{"POST", url("/chart"), "cht=qr&chs=500x500&chld=M|2&chl=" + text};
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    const HttpResponse response = perform(request);
    ASSERT_EQ(response.status, 200) << response.body;
    const DecodedQr qr = decodeQrPng(response.body);
    ASSERT_TRUE(qr.found);
    EXPECT_EQ(qr.text, text);
    EXPECT_EQ(qr.ecLevel, "M");
    expectLayout(response.body, qr, 500, 500, 2);

    // Options in the URL, the long text in the body.
    const HttpResponse mixed = perform({"POST", chartUrl("cht=qr&chs=300x300"), "chl=from+the+body"});
    ASSERT_EQ(mixed.status, 200) << mixed.body;
    EXPECT_EQ(decodeQrPng(mixed.body).text, "from the body");
}

TEST_F(ChartRoundTrip, HeadAnswersTheHeadersOfGetWithoutBody)
{
    const std::string query = "cht=qr&chs=150x150&chl=head";
    const HttpResponse get = perform({"GET", chartUrl(query)});
    const HttpResponse head = perform({"HEAD", chartUrl(query)});
    ASSERT_EQ(get.status, 200);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.header("Content-Type"), "image/png");
    EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.header("ETag"), get.header("ETag"));
}

TEST_F(ChartRoundTrip, ARepeatedRequestKeepsItsBytesAndTagAndIfNoneMatchAnswers304)
{
    const std::string query = "cht=qr&chs=220x180&chld=H|2&chl=" + chartd::test::percentEncode("cache me ☕");
    const HttpResponse first = perform({"GET", chartUrl(query)});
    const HttpResponse second = perform({"GET", chartUrl(query)});
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body, second.body);
    const std::string etag = first.header("ETag");
    ASSERT_GE(etag.size(), 3u);
    EXPECT_EQ(etag.front(), '"') << "a strong tag is quoted, without W/";
    EXPECT_EQ(etag, second.header("ETag"));

    struct Case {
        const char* name;
        std::string ifNoneMatch;
        long status;
    };
    const std::vector<Case> cases = {
        {"the tag", etag, 304},
        {"in a list", "\"nope\", " + etag, 304},
        {"weak form", "W/" + etag, 304},
        {"any", "*", 304},
        {"another tag", "\"0000000000000000\"", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request{"GET", chartUrl(query)};
        request.headers = {"If-None-Match: " + c.ifNoneMatch};
        const HttpResponse response = perform(request);
        EXPECT_EQ(response.status, c.status);
        if (c.status == 304) {
            EXPECT_TRUE(response.body.empty());
            EXPECT_EQ(response.header("ETag"), etag);
            EXPECT_EQ(response.header("Cache-Control"), "public, max-age=86400");
        } else {
            EXPECT_EQ(response.body, first.body);
        }
    }

    const HttpResponse other = perform({"GET", chartUrl("cht=qr&chs=220x180&chld=H|2&chl=other")});
    EXPECT_NE(other.header("ETag"), etag);
}

TEST_F(ChartRoundTrip, HealthCheckAnswersOk)
{
    const HttpResponse response = perform({"GET", url("/healthz")});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
}

}  // namespace
