// POST /v1/read-qr-code/ on a real chartd on loopback: uploads of every kind, each judged from
// outside by its status, content type and exact body.
#include "AnswerParsers.h"
#include "ChartPictures.h"
#include "HttpClient.h"
#include "ImageMagick.h"
#include "SharedServerTest.h"
#include "TestPictures.h"

#include "chartd/api/TextEncoding.h"
#include "chartd/qr/QrCodewords.h"
#include "chartd/qr/QrEncoder.h"
#include "chartd/qr/QrLayout.h"
#include "chartd/qr/QrMasking.h"
#include "chartd/qr/QrPlacement.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using chartd::test::HttpRequest;
using chartd::test::HttpResponse;
using chartd::test::imageMagickCombine;
using chartd::test::imageMagickConvert;
using chartd::test::perform;

constexpr const char* kBoundary = "----chartdTestBoundary7MA4YWxk";

// One form part; filename given for files.
struct Part {
    std::string name;
    std::string content;
};

std::string multipart(const std::vector<Part>& parts, bool close = true)
{
    std::string body;
    for (const Part& p : parts) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name +
                "\"; filename=\"upload\"\r\nContent-Type: application/octet-stream\r\n\r\n" + p.content + "\r\n";
    }
    if (close)
        body += std::string("--") + kBoundary + "--\r\n";
    return body;
}

// The answer read-qr-code gives for these texts (plain ASCII without quotes), written out by hand.
std::string jsonFor(const std::vector<std::string>& texts)
{
    if (texts.empty())
        return R"([{"type":"qrcode","symbol":[{"seq":0,"data":null,"error":"could not find/read QR Code"}]}])";
    std::string out = R"([{"type":"qrcode","symbol":[)";
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i ? "," : "") + std::string(R"({"seq":)") + std::to_string(i) + R"(,"data":")" + texts[i] + R"(","error":null})";
    return out + "]}]";
}

class ReadQrCode : public chartd::test::SharedServerTest {
protected:
    static HttpResponse upload(const std::string& body, const std::string& pathAndQuery = "/v1/read-qr-code/",
                               const std::string& contentType = std::string("multipart/form-data; boundary=") + kBoundary)
    {
        return perform(HttpRequest("POST", url(pathAndQuery), body, {"Content-Type: " + contentType, "Expect:"}));
    }
    static std::string chart(const std::string& parameters)
    {
        const HttpResponse response = perform(HttpRequest("GET", url("/chart?cht=qr&" + parameters)));
        EXPECT_EQ(response.status, 200) << parameters << ": " << response.body;
        return response.body;
    }
};

std::string code128Pgm(const std::string& digits)
{
    const ZXing::BitMatrix bars = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).encode(digits, 300, 80);
    std::string pgm = "P5\n" + std::to_string(bars.width()) + " " + std::to_string(bars.height()) + "\n255\n";
    for (int y = 0; y < bars.height(); ++y) {
        for (int x = 0; x < bars.width(); ++x)
            pgm += bars.get(x, y) ? char(0) : char(255);
    }
    return pgm;
}

TEST_F(ReadQrCode, EveryUploadIsAnsweredAsDocumented)
{
    const std::string png = chart("chs=200x200&chl=hello");
    const std::string left = chart("chs=160x160&chl=left");
    const std::string right = chart("chs=160x160&chl=right");
    const std::string json = "application/json; charset=utf-8";
    const std::string text = "text/plain; charset=utf-8";
    struct Case {
        const char* name;
        std::string body;
        long status;
        std::string contentType;
        std::string answer;  // the exact body for 200, a part of the reason otherwise
        std::string pathAndQuery = "/v1/read-qr-code/";
    };
    const std::vector<Case> cases = {
        {"png 200", multipart({{"file", png}}), 200, json, jsonFor({"hello"})},
        {"png 100, without trailing slash", multipart({{"file", chart("chs=100x100&chl=small")}}), 200, json,
         jsonFor({"small"}), "/v1/read-qr-code"},
        {"png 1000, level H", multipart({{"file", chart("chs=1000x1000&chld=H&chl=large")}}), 200, json,
         jsonFor({"large"})},
        {"png 300x120, not square", multipart({{"file", chart("chs=300x120&chl=wide")}}), 200, json, jsonFor({"wide"})},
        {"gif", multipart({{"file", chart("chs=200x200&chof=gif&chl=gif")}}), 200, json, jsonFor({"gif"})},
        {"svg rendered by rsvg", multipart({{"file", chartd::test::rsvgToPng(chart("chs=200x200&chof=svg&chl=svg"))}}),
         200, json, jsonFor({"svg"})},
        {"jpeg", multipart({{"file", imageMagickConvert(png, "-quality 75", "jpg")}}), 200, json, jsonFor({"hello"})},
        {"colours", multipart({{"file", chart("chs=200x200&chco=1F3A93&chf=bg,s,F5E6C8&chl=colours")}}), 200, json,
         jsonFor({"colours"})},
        {"photo-like: rotated, scaled, blurred, on noise",
         multipart({{"file", imageMagickConvert(png, "-resize 173% -bordercolor white -border 60 -background white "
                                                     "-rotate 17 -attenuate 0.5 +noise Gaussian -blur 0x1.5 -quality 80",
                                                "jpg")}}),
         200, json, jsonFor({"hello"})},
        {"two codes", multipart({{"file", imageMagickCombine("-background white", {left, right}, "-splice 40x0 +append", "png")}}),
         200, json, jsonFor({"left", "right"})},
        {"no code", multipart({{"file", chartd::test::imageMagickDraw("-size 200x200 xc:white", "png")}}), 200, json,
         jsonFor({})},
        {"a code 128 barcode is no QR code", multipart({{"file", imageMagickConvert(code128Pgm("12345678"), {}, "png")}}),
         200, json, jsonFor({})},
        {"animated gif: first frame",
         multipart({{"file", chartd::test::imageMagickAnimation({chart("chs=150x150&chof=gif&chl=first"),
                                                                 chart("chs=150x150&chof=gif&chl=second")})}}),
         200, json, jsonFor({"first"})},
        {"xml", multipart({{"file", png}, {"outputformat", "xml"}}), 200, "application/xml; charset=utf-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<barcodes><barcode type=\"qrcode\"><symbol seq=\"0\" "
         "error=\"\"><data>hello</data></symbol></barcode></barcodes>\n"},
        {"xml in the query", multipart({{"file", png}}), 200, "application/xml; charset=utf-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<barcodes><barcode type=\"qrcode\"><symbol seq=\"0\" "
         "error=\"\"><data>hello</data></symbol></barcode></barcodes>\n",
         "/v1/read-qr-code/?outputformat=xml"},
        {"other fields beside the file", multipart({{"MAX_FILE_SIZE", "1048576"}, {"file", png}}), 200, json,
         jsonFor({"hello"})},
        // Refused uploads.
        {"empty file", multipart({{"file", ""}}), 400, text, "the uploaded file is empty"},
        {"wrong field name", multipart({{"image", png}}), 400, text, "no file part"},
        {"not a picture", multipart({{"file", "GIF? no, text"}}), 400, text, "not a PNG, GIF or JPEG"},
        {"png claiming 50000x50000", multipart({{"file", chartd::test::pngHeaderOnly(50000, 50000)}}), 400, text,
         "50000x50000 pixels"},
        {"truncated png", multipart({{"file", png.substr(0, png.size() - 30)}}), 400, text,
         "PNG picture is truncated or corrupt"},
        {"gif bomb: a 65535x65535 screen", multipart({{"file", chartd::test::gifHeaderOnly(65535, 65535, 65535, 65535)}}),
         400, text, "65535x65535 pixels"},
        {"gif bomb: a 65535x65535 frame on a small screen",
         multipart({{"file", chartd::test::gifHeaderOnly(16, 16, 65535, 65535)}}), 400, text, "65535x65535 pixels"},
        {"no closing boundary", multipart({{"file", png}}, false), 400, text, "closing boundary is missing"},
        {"not a multipart body", "file=abc", 400, text, "multipart/form-data"},
        {"unknown outputformat", multipart({{"file", png}, {"outputformat", "csv"}}), 400, text,
         "outputformat must be json or xml"},
        {"fileurl in the form", multipart({{"fileurl", "http://127.0.0.1:1/a.png"}}), 400, text,
         "chartd fetches nothing from other hosts"},
        {"fileurl in the query", multipart({{"file", png}}), 400, text, "chartd fetches nothing from other hosts",
         "/v1/read-qr-code/?fileurl=http%3A%2F%2F127.0.0.1%3A1%2Fa.png"},
        {"upload over 1 MiB", multipart({{"file", std::string(1024 * 1024, 'x')}}), 413, text, "upload longer than 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response =
            c.name == std::string("not a multipart body")
                ? upload(c.body, c.pathAndQuery, "application/x-www-form-urlencoded")
                : upload(c.body, c.pathAndQuery);
        EXPECT_EQ(response.status, c.status) << response.body;
        EXPECT_EQ(response.header("Content-Type"), c.contentType);
        if (c.status == 200)
            EXPECT_EQ(response.body, c.answer);
        else
            EXPECT_NE(response.body.find(c.answer), std::string::npos) << response.body;
    }
}

// A version 1 symbol at level L holding, after the ECI designator 25 (UTF-16BE), these bytes in
// byte mode, whatever they are: laid out by chartd's encoder from data codewords written here.
chartd::QrSymbol eci25Symbol(const std::string& bytes)
{
    constexpr int kDataCodewords = 19;  // version 1, level L
    std::vector<bool> bits;
    const auto put = [&bits](unsigned value, int width) {
        for (int bit = width - 1; bit >= 0; --bit)
            bits.push_back((value >> bit & 1) != 0);
    };
    put(0b0111, 4);  // ECI
    put(25, 8);
    put(0b0100, 4);  // byte mode
    put(unsigned(bytes.size()), 8);
    for (const char c : bytes)
        put(static_cast<unsigned char>(c), 8);
    put(0, 4);  // terminator
    EXPECT_LE(bits.size(), std::size_t(kDataCodewords) * 8) << "the bytes do not fit version 1";
    std::array<std::uint8_t, chartd::kQrMaxCodewords> data{};
    for (std::size_t i = 0; i < bits.size(); ++i)
        data[i / 8] = std::uint8_t(data[i / 8] | (bits[i] ? 0x80 >> (i % 8) : 0));
    for (std::size_t i = (bits.size() + 7) / 8, k = 0; i < kDataCodewords; ++i, ++k)
        data[i] = k % 2 == 0 ? 0xEC : 0x11;
    std::array<std::uint8_t, chartd::kQrMaxCodewords> codewords{};
    chartd::addErrorCorrection(data.data(), 1, chartd::EcLevel::L, codewords.data());
    const chartd::QrLayout& layout = chartd::QrLayout::of(1);
    const auto lines = std::make_unique<chartd::ModuleLines>();
    chartd::drawUnmasked(layout, codewords.data(), *lines);
    return chartd::maskedSymbol(layout, *lines, chartd::EcLevel::L, chartd::chooseMask(layout, *lines, chartd::EcLevel::L));
}

// The symbol as a PNG, 8 pixels a module, with a quiet zone of 4 modules.
std::string symbolPng(const chartd::QrSymbol& symbol)
{
    constexpr int kModulePixels = 8;
    constexpr int kQuietModules = 4;
    const int side = (symbol.size() + 2 * kQuietModules) * kModulePixels;
    std::string pgm = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int mx = x / kModulePixels - kQuietModules;
            const int my = y / kModulePixels - kQuietModules;
            const bool inside = mx >= 0 && my >= 0 && mx < symbol.size() && my < symbol.size();
            pgm += inside && symbol.dark(mx, my) ? char(0) : char(255);
        }
    }
    return imageMagickConvert(pgm, {}, "png");
}

TEST_F(ReadQrCode, AnswersAreValidJsonAndXmlWhateverTheCodeHolds)
{
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        std::string picture;
        std::string data;  // the answer's text
    };
    const std::vector<Case> cases = {
        // chartd draws U+FFFF as the three UTF-8 bytes it is, under ECI 26.
        {"the noncharacter U+FFFF drawn by chartd", chart("chs=200x200&chl=%EF%BF%BF"), r},
        // "A", a lone high surrogate, "B", a lone low surrogate, "C".
        {"lone surrogates under ECI 25 (UTF-16BE)",
         symbolPng(eci25Symbol(std::string("\0A\xD8\x00\0B\xDC\x00\0C", 10))), "A" + r + r + r + "B" + r + r + r + "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse json = upload(multipart({{"file", c.picture}}));
        ASSERT_EQ(json.status, 200) << json.body;
        EXPECT_EQ(chartd::test::jsonParseError(json.body), std::nullopt);
        EXPECT_EQ(json.body, R"([{"type":"qrcode","symbol":[{"seq":0,"data":")" + c.data + R"(","error":null}]}])");
        const HttpResponse xml = upload(multipart({{"file", c.picture}, {"outputformat", "xml"}}));
        ASSERT_EQ(xml.status, 200) << xml.body;
        EXPECT_EQ(chartd::test::xmlParseError(xml.body), std::nullopt);
        EXPECT_EQ(xml.body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<barcodes><barcode type=\"qrcode\"><symbol seq=\"0\" "
                            "error=\"\"><data>" + c.data + "</data></symbol></barcode></barcodes>\n");
    }
}

TEST_F(ReadQrCode, OtherMethodsAndFileUrlAreRefused)
{
    const HttpResponse get = perform(HttpRequest("GET", url("/v1/read-qr-code/")));
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.header("Allow"), "POST");
    const HttpResponse fetch = perform(HttpRequest("GET", url("/v1/read-qr-code/?fileurl=http%3A%2F%2Fexample.com%2Fa.png")));
    EXPECT_EQ(fetch.status, 400);
    EXPECT_NE(fetch.body.find("chartd fetches nothing from other hosts"), std::string::npos) << fetch.body;
}

// Reads from a socket until what arrived holds `marker`, for at most 30 s; what arrived.
std::string receiveUntil(int fd, const std::string& marker)
{
    std::string received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        received.append(buffer, std::size_t(got));
    }
    return received;
}

TEST(ReadQrCodeUploads, WithoutWorkersReadingIsNotFoundAndChartsAreDrawn)
{
    chartd::ServerOptions options;
    options.port = 0;
    options.read.workers = 0;
    chartd::Server server(options);
    server.start();
    const std::string base = chartd::test::localUrl(server.port());
    const HttpResponse read =
        perform(HttpRequest("POST", base + "/v1/read-qr-code/", multipart({{"file", chartd::test::chartPicture("chs=100x100&chl=x")}}),
                            {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary, "Expect:"}));
    EXPECT_EQ(read.status, 404);
    EXPECT_NE(read.body.find("reading QR codes is turned off"), std::string::npos) << read.body;
    EXPECT_EQ(perform(HttpRequest("GET", base + "/chart?cht=qr&chs=100x100&chl=x")).status, 200);
    const HttpResponse metrics = perform(HttpRequest("GET", base + "/metrics"));
    EXPECT_NE(metrics.body.find("\nchartd_read_workers 0\n"), std::string::npos);
}

TEST(ReadQrCodeUploads, MoreUploadsAtOnceThanAllowedGet503FromTheirHeaders)
{
    chartd::ServerOptions options;
    options.port = 0;
    options.read.maxUploads = 1;
    chartd::Server server(options);
    server.start();
    const std::string png = chartd::test::chartPicture("chs=120x120&chl=held");
    const std::string body = multipart({{"file", png}});

    // The first upload announces its body and waits for 100 Continue: by then chartd has taken
    // it in as the one upload it allows.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string head = std::string("POST /v1/read-qr-code/ HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                             "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n\r\n";
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    EXPECT_NE(receiveUntil(fd, "100 Continue\r\n\r\n").find("100 Continue"), std::string::npos);

    const HttpResponse refused = perform(HttpRequest("POST", chartd::test::localUrl(server.port()) + "/v1/read-qr-code/",
                                                     body, {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary, "Expect:"}));
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("too many uploads at once"), std::string::npos) << refused.body;

    // The first one is read as usual, and frees its place when it ends.
    ASSERT_EQ(send(fd, body.data(), body.size(), MSG_NOSIGNAL), ssize_t(body.size()));
    const std::string answer = receiveUntil(fd, "}]}]");
    close(fd);
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("data":"held")"), std::string::npos) << answer;
    // The place is given back once the answer has gone out, which the client may see first: ask
    // until it is free again.
    HttpResponse after;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         after.status != 200 && std::chrono::steady_clock::now() < deadline;) {
        after = perform(HttpRequest("POST", chartd::test::localUrl(server.port()) + "/v1/read-qr-code/", body,
                                    {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary, "Expect:"}));
        if (after.status != 200) {
            EXPECT_EQ(after.status, 503) << after.body;
        }
    }
    EXPECT_EQ(after.status, 200) << after.body;
}

// Texts of a given length from a pattern in one of the character sets chartd writes.
struct CharsetPattern {
    chartd::Charset charset;
    const char* choe;
    std::string pattern;  // UTF-8
};

std::string textOfLength(const std::string& pattern, std::size_t characters)
{
    // The pattern's characters, repeated: split the UTF-8 into characters first.
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < pattern.size();) {
        std::size_t n = 1;
        const auto lead = static_cast<unsigned char>(pattern[i]);
        if (lead >= 0xF0)
            n = 4;
        else if (lead >= 0xE0)
            n = 3;
        else if (lead >= 0xC0)
            n = 2;
        chars.push_back(pattern.substr(i, n));
        i += n;
    }
    std::string text;
    for (std::size_t i = 0; i < characters; ++i)
        text += chars[i % chars.size()];
    return text;
}

int versionOf(const CharsetPattern& set, chartd::EcLevel level, std::size_t characters)
{
    const std::string text = textOfLength(set.pattern, characters);
    return chartd::encodeQr(chartd::payloadBytes(text, set.charset), set.charset, level).version();
}

// The shortest text of the pattern that needs `version` at `level` (the version grows with the
// length, one character at a time, so each is reached).
std::optional<std::string> textForVersion(const CharsetPattern& set, chartd::EcLevel level, int version)
{
    std::size_t low = 1;
    std::size_t high = 8000;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        int v = 41;
        try {
            v = versionOf(set, level, middle);
        } catch (const std::exception&) {
        }
        if (v >= version)
            high = middle;
        else
            low = middle + 1;
    }
    if (versionOf(set, level, low) != version)
        return std::nullopt;
    return textOfLength(set.pattern, low);
}

TEST_F(ReadQrCode, ReadsBackExactlyWhatEveryFormatDrewAtEveryVersionLevelAndCharacterSet)
{
    const std::vector<CharsetPattern> sets = {
        {chartd::Charset::Utf8, "UTF-8", "Grüße aus Köln, 東京 🙂 "},
        {chartd::Charset::Latin1, "ISO-8859-1", "Café crème ½ façade; "},
        {chartd::Charset::ShiftJis, "Shift_JIS", "日本語の文字と漢字 QR "},
    };
    const std::vector<std::pair<chartd::EcLevel, const char*>> levels = {
        {chartd::EcLevel::L, "L"}, {chartd::EcLevel::M, "M"}, {chartd::EcLevel::Q, "Q"}, {chartd::EcLevel::H, "H"}};
    const std::vector<const char*> formats = {"png", "gif", "svg", "jpeg", "eps"};
    for (const char* format : formats) {
        for (int version = 1; version <= 40; ++version) {
            // Every version once per format, with the level and character set turning over so that
            // each of the twelve pairs comes up in every twelve versions.
            const auto& [level, levelName] = levels[std::size_t(version) % levels.size()];
            const CharsetPattern& set = sets[std::size_t(version) % sets.size()];
            SCOPED_TRACE(std::string(format) + " version " + std::to_string(version) + " level " + levelName + " " + set.choe);
            const std::optional<std::string> text = textForVersion(set, level, version);
            ASSERT_TRUE(text.has_value());
            const int side = (17 + 4 * version + 8) * 3;
            std::string picture = chart("chs=" + std::to_string(side) + "x" + std::to_string(side) + "&chld=" + levelName +
                                        "|4&choe=" + set.choe + "&chof=" + format + "&chl=" +
                                        chartd::test::percentEncode(*text));
            if (std::string(format) == "svg")
                picture = chartd::test::rsvgToPng(picture);
            if (std::string(format) == "eps") {
                const std::optional<std::string> drawn = chartd::test::renderEpsPng(picture);
                ASSERT_TRUE(drawn.has_value()) << "Ghostscript drew nothing";
                picture = *drawn;
            }
            const HttpResponse response = upload(multipart({{"file", picture}}));
            ASSERT_EQ(response.status, 200) << response.body;
            // The one text, as JSON writes it: none of the patterns holds a character JSON escapes.
            EXPECT_EQ(response.body, R"([{"type":"qrcode","symbol":[{"seq":0,"data":")" + *text + R"(","error":null}]}])");
        }
    }
}

}  // namespace
