// Charts fetched over real HTTP from an in-process server and read back with ZXing-cpp.
#include "HttpClient.h"
#include "QrDecode.h"
#include "SharedServerTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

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

TEST_F(ChartRoundTrip, SameRequestSameBytesAndTagAndIfNoneMatchAnswers304)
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
