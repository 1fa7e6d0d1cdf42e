// goQR.me's /v1/create-qr-code/ and QuickChart's /qr, asked over real HTTP from an in-process
// server, every picture read back by a decoder that shares no code with chartd's writers.
#include "ChartPictures.h"
#include "HttpClient.h"
#include "QrDecode.h"
#include "SharedServerTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using chartd::test::HttpRequest;
using chartd::test::HttpResponse;
using chartd::test::perform;
using chartd::test::RgbaPicture;
using glyphon::test::DecodedQr;

class OtherApis : public chartd::test::SharedServerTest {};

struct Colour {
    int red, green, blue;
};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};

struct PictureCase {
    const char* name;
    std::string target;       // path and query
    std::string contentType;
    std::string text;         // what a reader must show, UTF-8
    std::string level;        // "L", "M", "Q" or "H"
    int width;
    int height;
    int marginPixels;         // background before the quiet zone on every side
    int quietModules;         // the quiet zone in modules
    Colour modules = kBlack;
    Colour background = kWhite;
    int tolerance = 0;        // how far a channel may be off: JPEG rings a few levels
    std::string decoderCharset = {};
};

std::optional<RgbaPicture> decodePicture(const std::string& contentType, const std::string& body)
{
    if (contentType == "image/png")
        return chartd::test::readPngRgba(body);
    if (contentType == "image/gif")
        return chartd::test::readGifRgba(body);
    if (contentType == "image/jpeg")
        return chartd::test::readJpegRgba(body);
    if (contentType == "image/svg+xml")
        return chartd::test::renderSvgRgba(body);
    if (contentType == "application/postscript")
        return chartd::test::renderEpsRgba(body);
    return std::nullopt;
}

void expectColour(const RgbaPicture& picture, int x, int y, Colour expected, int tolerance, const char* what)
{
    const std::uint8_t* p = picture.at(x, y);
    SCOPED_TRACE(std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y));
    EXPECT_LE(std::abs(p[0] - expected.red), tolerance) << int(p[0]);
    EXPECT_LE(std::abs(p[1] - expected.green), tolerance) << int(p[1]);
    EXPECT_LE(std::abs(p[2] - expected.blue), tolerance) << int(p[2]);
    EXPECT_EQ(p[3], 255);
}

// Status, type, exact size, the text and level read back, the module size and place that the
// margin and quiet zone leave, and both colours.
void expectPicture(const PictureCase& c, const HttpResponse& response)
{
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.header("Content-Type"), c.contentType);
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
    const std::optional<RgbaPicture> picture = decodePicture(c.contentType, response.body);
    ASSERT_TRUE(picture) << "not a whole " << c.contentType << " file";
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    const std::vector<std::uint8_t> rgb = chartd::test::onWhite(*picture);
    const DecodedQr qr = glyphon::test::decodeQr(rgb.data(), picture->width, picture->height, 3, c.decoderCharset);
    ASSERT_TRUE(qr.found) << "no readable symbol";
    EXPECT_EQ(qr.text, c.text);
    EXPECT_EQ(qr.ecLevel, c.level);
    ASSERT_GT(qr.modules, 0);
    const int modulePixels = (std::min(c.width, c.height) - 2 * c.marginPixels) / (qr.modules + 2 * c.quietModules);
    EXPECT_EQ(qr.modulePixels, modulePixels);
    const int symbolPixels = qr.modules * modulePixels;
    EXPECT_EQ(qr.left, (c.width - symbolPixels) / 2);
    EXPECT_EQ(qr.top, (c.height - symbolPixels) / 2);
    const int clear = c.marginPixels + c.quietModules * modulePixels;
    EXPECT_GE(std::min({qr.quietLeft(), qr.quietRight(), qr.quietTop(), qr.quietBottom()}), clear);
    expectColour(*picture, 0, 0, c.background, c.tolerance, "background");
    expectColour(*picture, c.width - 1, c.height - 1, c.background, c.tolerance, "background");
    // The middle of the top-left finder's corner module, and of its light ring's first module.
    expectColour(*picture, qr.left + modulePixels / 2, qr.top + modulePixels / 2, c.modules, c.tolerance, "module");
    expectColour(*picture, qr.left + modulePixels * 3 / 2, qr.top + modulePixels * 3 / 2, c.background, c.tolerance,
                 "light module");
}

TEST_F(OtherApis, CreateQrCodeDrawsWhatGoqrDocumentsInEveryFormat)
{
    const std::string path = "/v1/create-qr-code/?";
    const std::vector<PictureCase> cases = {
        {"defaults", path + "data=hello", "image/png", "hello", "L", 200, 200, 1, 0},
        {"without the trailing slash", "/v1/create-qr-code?data=hello&size=150x150", "image/png", "hello", "L", 150,
         150, 1, 0},
        {"size, level, quiet zone, margin, colours", path + "data=Wide+one&size=300x200&ecc=H&qzone=4&margin=10"
                                                            "&color=0-0-255&bgcolor=ff0",
         "image/png", "Wide one", "H", 300, 200, 10, 4, {0, 0, 255}, {255, 255, 0}},
        {"gif", path + "data=gif&format=gif&color=800000&size=120x120", "image/gif", "gif", "L", 120, 120, 1, 0,
         {128, 0, 0}},
        {"jpeg in gray", path + "data=jpeg+gray&format=jpeg&size=250x250&qzone=2", "image/jpeg", "jpeg gray", "L", 250,
         250, 1, 2, kBlack, kWhite, 12},
        {"jpg in colour", path + "data=jpg+colour&format=jpg&color=00f&bgcolor=255-240-200&margin=20", "image/jpeg",
         "jpg colour", "L", 200, 200, 20, 0, {0, 0, 255}, {255, 240, 200}, 12},
        {"svg, whose margin the service leaves out", path + "data=svg&format=svg&margin=30&qzone=2&ecc=M",
         "image/svg+xml", "svg", "M", 200, 200, 0, 2},
        {"eps", path + "data=eps+text&format=eps&size=160x160&qzone=1&color=006400", "application/postscript",
         "eps text", "L", 160, 160, 0, 1, {0, 100, 0}},
        {"ISO-8859-1 in the symbol", path + "data=%C3%A9t%C3%A9&charset-target=ISO-8859-1", "image/png", "été", "L",
         200, 200, 1, 0, kBlack, kWhite, 0, "ISO-8859-1"},
        {"ISO-8859-1 bytes in the request", path + "data=%E9t%E9&charset-source=ISO-8859-1", "image/png", "été", "L",
         200, 200, 1, 0},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectPicture(c, perform({"GET", url(c.target)}));
    }
}

TEST_F(OtherApis, QrDrawsWhatQuickChartDocuments)
{
    const std::vector<PictureCase> cases = {
        {"defaults", "/qr?text=hello", "image/png", "hello", "M", 150, 150, 0, 4},
        {"size, margin, level, colours", "/qr?text=Hello+there&size=300&margin=1&ecLevel=H&dark=%23336699&light=eee",
         "image/png", "Hello there", "H", 300, 300, 0, 1, {0x33, 0x66, 0x99}, {0xee, 0xee, 0xee}},
        {"svg", "/qr?text=svg&format=svg&size=200&margin=2", "image/svg+xml", "svg", "M", 200, 200, 0, 2},
        {"UTF-8 text", "/qr?text=%E6%97%A5%E6%9C%AC&size=200", "image/png", "日本", "M", 200, 200, 0, 4},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectPicture(c, perform({"GET", url(c.target)}));
    }
}

TEST_F(OtherApis, EpsAndJpegPutEveryModuleOnThePngsPixels)
{
    struct Case {
        const char* name;
        std::string query;  // /chart parameters without chof
    };
    const std::vector<Case> cases = {
        {"black on white", "cht=qr&chs=150x150&chl=same+pixels"},
        {"odd size with a pixel margin", "cht=qr&chs=173x131&chld=M|2&chma=7&chl=same+pixels"},
        {"colours", "cht=qr&chs=120x120&chco=1A237E&chf=bg,s,FFF8E1&chl=same+pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RgbaPicture> png = chartd::test::readPngRgba(perform({"GET", url("/chart?" + c.query)}).body);
        const std::optional<RgbaPicture> eps =
            chartd::test::renderEpsRgba(perform({"GET", url("/chart?" + c.query + "&chof=eps")}).body);
        const std::optional<RgbaPicture> jpeg =
            chartd::test::readJpegRgba(perform({"GET", url("/chart?" + c.query + "&chof=jpeg")}).body);
        ASSERT_TRUE(png && eps && jpeg);
        ASSERT_EQ(eps->width, png->width);
        ASSERT_EQ(eps->height, png->height);
        EXPECT_EQ(eps->pixels, png->pixels) << "Ghostscript's pixels differ from the PNG's";
        ASSERT_EQ(jpeg->width, png->width);
        ASSERT_EQ(jpeg->height, png->height);
        // Each JPEG pixel is nearer the PNG's colour there than the other colour.
        int wrong = 0;
        const std::uint8_t* dark = nullptr;
        const std::uint8_t* light = png->at(0, 0);
        for (int i = 0; i < png->width * png->height && !dark; ++i) {
            if (std::equal(light, light + 3, png->pixels.data() + i * 4) == false)
                dark = png->pixels.data() + i * 4;
        }
        ASSERT_TRUE(dark);
        for (int y = 0; y < png->height; ++y) {
            for (int x = 0; x < png->width; ++x) {
                const auto distance = [&](const std::uint8_t* colour) {
                    int sum = 0;
                    for (int k = 0; k < 3; ++k)
                        sum += std::abs(jpeg->at(x, y)[k] - colour[k]);
                    return sum;
                };
                const bool pngDark = std::equal(dark, dark + 3, png->at(x, y));
                wrong += (distance(dark) < distance(light)) != pngDark;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(OtherApis, QrBase64IsThePngAsADataUrl)
{
    const HttpResponse url = perform({"GET", this->url("/qr?text=in+base64&size=120&format=base64")});
    ASSERT_EQ(url.status, 200) << url.body;
    EXPECT_EQ(url.header("Content-Type"), "text/plain; charset=utf-8");
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(url.body.substr(0, prefix.size()), prefix);
    const HttpResponse png = perform({"GET", this->url("/qr?text=in+base64&size=120&format=png")});
    ASSERT_EQ(png.status, 200);
    // Decoded here by hand, so that the check shares nothing with the service's encoder.
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : url.body.substr(prefix.size())) {
        const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        if (c == '=')
            break;
        const std::size_t value = digits.find(c);
        ASSERT_NE(value, std::string::npos) << c;
        bits = bits << 6 | unsigned(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += char(bits >> count & 0xFF);
        }
    }
    EXPECT_EQ(bytes, png.body);
    EXPECT_EQ(glyphon::test::decodeQrPng(bytes).text, "in base64");
}

TEST_F(OtherApis, CreateQrCodeTakesAFormBodyWhereTheQueryCounts)
{
    HttpRequest post{"POST", url("/v1/create-qr-code/?size=120x120"), "data=posted&size=300x300"};
    post.headers = {"Content-Type: application/x-www-form-urlencoded"};
    const HttpResponse response = perform(post);
    ASSERT_EQ(response.status, 200) << response.body;
    const DecodedQr qr = glyphon::test::decodeQrPng(response.body);
    EXPECT_EQ(qr.text, "posted");
    EXPECT_EQ(qr.imageWidth, 120);
    EXPECT_EQ(perform({"GET", url("/v1/create-qr-code/?size=120x120&data=posted")}).body, response.body);

    HttpRequest text{"POST", url("/v1/create-qr-code/"), "plain text"};
    text.headers = {"Content-Type: text/plain"};
    EXPECT_EQ(perform(text).status, 415);
}

TEST_F(OtherApis, BadValuesAre400WithAOneLineReason)
{
    struct Case {
        const char* name;
        std::string target;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"goqr without data", "/v1/create-qr-code/?size=100x100", "missing or empty parameter data"},
        {"goqr size", "/v1/create-qr-code/?data=a&size=5x5", "size must be WIDTHxHEIGHT"},
        {"goqr format", "/v1/create-qr-code/?data=a&format=webp", "format must be png, gif, jpeg, jpg, svg or eps"},
        {"goqr colours", "/v1/create-qr-code/?data=a&color=fff&bgcolor=fff", "color=fff on bgcolor=fff"},
        {"goqr text too long", "/v1/create-qr-code/?data=" + std::string(3000, 'a'), "at most"},
        {"goqr character outside ISO-8859-1", "/v1/create-qr-code/?data=%E2%82%AC&charset-target=ISO-8859-1",
         "cannot be written in charset-target=ISO-8859-1"},
        {"quickchart without text", "/qr?size=100", "missing or empty parameter text"},
        {"quickchart centre image", "/qr?text=a&centerImageUrl=https%3A%2F%2Fexample.com%2Fa.png",
         "never fetches anything from another host"},
        {"quickchart caption", "/qr?text=a&caption=hi", "caption is not supported"},
        {"quickchart level", "/qr?text=a&ecLevel=Z", "ecLevel must be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = perform({"GET", url(c.target)});
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(response.body.find('\n'), response.body.size() - 1) << "one line";
        EXPECT_NE(response.body.find(c.reason), std::string::npos) << response.body;
    }
}

// The first parameter of /chart that the reason names with a value ("chs="), or empty.
std::string chartParameterIn(const std::string& reason)
{
    for (const char* name : {"cht=", "chs=", "chl=", "chld=", "choe=", "chco=", "chf=", "chof=", "chma="}) {
        if (reason.find(name) != std::string::npos)
            return name;
    }
    return {};
}

// What only drawing finds (a symbol too big for the picture, a text too long for any symbol, a
// character the target set cannot write) and colours a reader cannot tell apart: each said with
// the caller's own parameters and values, never with the chart parameters it was translated into.
TEST_F(OtherApis, RefusalsNameTheCallersOwnParametersAsWritten)
{
    struct Case {
        const char* name;
        std::string target;
        std::string reason;  // all of it
    };
    const std::string goqr = "/v1/create-qr-code/?";
    const std::vector<Case> cases = {
        {"goqr symbol wider than the size", goqr + "data=hello&size=20",
         "the QR symbol does not fit in size=20: with qzone=0 and margin=1 it needs 23x23 pixels at 1 pixel per "
         "module"},
        {"goqr quiet zone and margin", goqr + "data=hello&size=40x60&qzone=4&margin=6&ecc=H",
         "the QR symbol does not fit in size=40x60: with qzone=4 and margin=6 it needs 41x41 pixels at 1 pixel per "
         "module"},
        {"goqr svg, which draws no margin", goqr + "data=hello&size=24&qzone=2&margin=50&format=svg",
         "the QR symbol does not fit in size=24: with qzone=2 it needs 25x25 pixels at 1 pixel per module"},
        {"goqr data too long at the default ecc", goqr + "data=" + std::string(3000, 'a'),
         "data too long for any QR symbol at ecc=L (at most 2953 bytes of 8-bit data)"},
        {"goqr data too long at ecc as written", goqr + "data=" + std::string(1300, 'x') + "&ecc=h",
         "data too long for any QR symbol at ecc=h (at most 1273 bytes of 8-bit data)"},
        {"goqr character the target cannot write", goqr + "data=%E2%82%AC&charset-target=ISO-8859-1",
         "character U+20AC (€) cannot be written in charset-target=ISO-8859-1"},
        {"goqr data that was not UTF-8", goqr + "data=%80&charset-target=iso-8859-1",
         "character U+20AC (€) cannot be written in charset-target=iso-8859-1 (the bytes of data were not UTF-8, so "
         "they were read as Windows-1252; send UTF-8, or Latin-1 with charset-source=ISO-8859-1)"},
        {"goqr colours", goqr + "data=hello&color=255-255-255&bgcolor=fff",
         "color=255-255-255 on bgcolor=fff: the modules must be darker than the background for readers to scan them"},
        {"quickchart symbol wider than the size", "/qr?text=hello&size=20",
         "the QR symbol does not fit in size=20: with margin=4 it needs 29x29 pixels at 1 pixel per module"},
        {"quickchart margin as written", "/qr?text=hello&size=30&margin=05",
         "the QR symbol does not fit in size=30: with margin=05 it needs 31x31 pixels at 1 pixel per module"},
        {"quickchart text too long at the default ecLevel", "/qr?text=" + std::string(2400, 'a'),
         "text too long for any QR symbol at ecLevel=M (at most 2331 bytes of 8-bit data)"},
        {"quickchart digits too many at ecLevel as written", "/qr?text=" + std::string(3100, '7') + "&ecLevel=h",
         "text too long for any QR symbol at ecLevel=h (at most 3057 digits)"},
        {"quickchart transparent modules", "/qr?text=hello&dark=%2300000000",
         "dark=#00000000 makes the modules transparent: a reader sees no symbol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = perform({"GET", url(c.target)});
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(response.body, c.reason + "\n");
        EXPECT_EQ(chartParameterIn(response.body), "") << response.body;
    }
    // What the hint says works.
    EXPECT_EQ(perform({"GET", url(goqr + "data=%80&charset-target=iso-8859-1&charset-source=ISO-8859-1")}).status,
              200);
}

TEST_F(OtherApis, EveryChartPathAnswersPreflightsForAnyOrigin)
{
    struct Case {
        const char* name;
        std::string path;
        std::string methods;
    };
    const std::vector<Case> cases = {
        {"chart", "/chart", "GET, HEAD, POST, OPTIONS"},
        {"create-qr-code", "/v1/create-qr-code/", "GET, HEAD, POST, OPTIONS"},
        {"qr", "/qr", "GET, HEAD, OPTIONS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest preflight{"OPTIONS", url(c.path)};
        preflight.headers = {"Origin: https://example.org", "Access-Control-Request-Method: GET"};
        const HttpResponse response = perform(preflight);
        EXPECT_EQ(response.status, 204);
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(response.header("Access-Control-Allow-Methods"), c.methods);
        EXPECT_EQ(response.header("Allow"), c.methods);
        EXPECT_TRUE(response.body.empty());
    }
    EXPECT_EQ(perform({"GET", url("/chart?cht=qr&chs=100x100&chl=a")}).header("Access-Control-Allow-Origin"), "*");
}

TEST_F(OtherApis, UnknownPathNamesTheThreeApis)
{
    const HttpResponse response = perform({"GET", url("/create-qr-code/?data=a")});
    EXPECT_EQ(response.status, 404);
    for (const char* path : {"/chart", "/v1/create-qr-code/", "/qr", "/chart?cht=qr&chs=150x150&chl=hello"})
        EXPECT_NE(response.body.find(path), std::string::npos) << path;
}

}  // namespace
