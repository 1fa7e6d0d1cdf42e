// Requests the service refuses: status, reason and headers, over real HTTP.
#include "HttpClient.h"
#include "SharedServerTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using chartd::test::HttpRequest;
using chartd::test::HttpResponse;
using chartd::test::perform;
using chartd::test::percentEncode;

class Refusals : public chartd::test::SharedServerTest {};

void expectOneLineReason(const HttpResponse& response, const std::string& reason)
{
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    ASSERT_FALSE(response.body.empty());
    EXPECT_EQ(response.body.back(), '\n');
    EXPECT_EQ(response.body.find('\n'), response.body.size() - 1) << "one line only";
    EXPECT_NE(response.body.find(reason), std::string::npos) << "body: " << response.body;
}

struct BadQuery {
    const char* name;
    std::string query;
    std::string reason;  // part of the reason the body must hold
};

TEST_F(Refusals, BadParametersAnswer400WithTheirReason)
{
    const std::vector<BadQuery> cases = {
        {"no parameters", "", "missing parameter cht"},
        {"missing cht", "chs=100x100&chl=a", "missing parameter cht"},
        {"other chart type", "cht=p3&chs=100x100&chl=a", "cht must be qr"},
        {"missing chs", "cht=qr&chl=a", "missing parameter chs"},
        {"zero width", "cht=qr&chs=0x100&chl=a", "chs must be WIDTHxHEIGHT"},
        {"width over 1000", "cht=qr&chs=1001x100&chl=a", "chs must be WIDTHxHEIGHT"},
        {"height over 1000", "cht=qr&chs=100x99999999999&chl=a", "chs must be WIDTHxHEIGHT"},
        {"no height", "cht=qr&chs=100&chl=a", "chs must be WIDTHxHEIGHT"},
        {"empty height", "cht=qr&chs=100x&chl=a", "chs must be WIDTHxHEIGHT"},
        {"negative", "cht=qr&chs=-100x100&chl=a", "chs must be WIDTHxHEIGHT"},
        {"fraction", "cht=qr&chs=100.5x100&chl=a", "chs must be WIDTHxHEIGHT"},
        {"empty chs", "cht=qr&chs=&chl=a", "chs must be WIDTHxHEIGHT"},
        {"missing chl", "cht=qr&chs=100x100", "missing or empty parameter chl"},
        {"empty chl", "cht=qr&chs=100x100&chl=", "missing or empty parameter chl"},
        {"unknown level", "cht=qr&chs=100x100&chld=X|1&chl=a", "chld must start with the error-correction level"},
        {"two-letter level", "cht=qr&chs=100x100&chld=LL&chl=a", "chld must start with the error-correction level"},
        {"margin pixels over 100", "cht=qr&chs=1000x1000&chma=101&chl=a", "chma must be a whole number of pixels"},
        {"format not offered", "cht=qr&chs=100x100&chof=bmp&chl=a", "chof must be png, gif, jpeg, svg, eps or validate"},
        {"margin over 100", "cht=qr&chs=1000x1000&chld=L|101&chl=a", "margin in chld must be a whole number"},
        {"negative margin", "cht=qr&chs=100x100&chld=L|-1&chl=a", "margin in chld must be a whole number"},
        {"margin not a number", "cht=qr&chs=100x100&chld=L|four&chl=a", "margin in chld must be a whole number"},
        {"unknown charset", "cht=qr&chs=100x100&choe=UTF-16&chl=a", "choe must be UTF-8, Shift_JIS or ISO-8859-1"},
        {"bad escape in a value", "cht=qr&chs=100x100&chl=100%zz", "malformed percent-escape"},
        {"truncated escape", "cht=qr&chs=100x100&chl=100%4", "malformed percent-escape"},
        {"bad escape in an unknown parameter", "cht=qr&chs=100x100&chl=a&x%G1=1", "malformed percent-escape"},
        {"euro sign under ISO-8859-1", "cht=qr&chs=100x100&choe=ISO-8859-1&chl=" + percentEncode("5 €"),
         "character U+20AC (€) cannot be written in ISO-8859-1"},
        {"windows-1252 euro under ISO-8859-1", "cht=qr&chs=100x100&choe=ISO-8859-1&chl=5%80",
         "character U+20AC (€) cannot be written in ISO-8859-1"},
        {"yen sign under Shift_JIS", "cht=qr&chs=100x100&choe=Shift_JIS&chl=" + percentEncode("¥100"),
         "character U+00A5 (¥) cannot be written in Shift_JIS"},
        {"emoji under Shift_JIS", "cht=qr&chs=100x100&choe=Shift_JIS&chl=" + percentEncode("ok 😀"),
         "character U+1F600 (😀) cannot be written in Shift_JIS"},
        {"raw Shift_JIS bytes said to be read as Windows-1252", "cht=qr&chs=100x100&choe=Shift_JIS&chl=%93%FA%96%7B",
         "character U+00FA (ú) cannot be written in Shift_JIS (the text's bytes were not UTF-8, so they were read as "
         "Windows-1252"},
        {"one digit over the numeric limit", "cht=qr&chs=1000x1000&chl=" + std::string(7090, '7'),
         "text too long for any QR symbol at level L (at most 7089 digits)"},
        {"control character named by code only", "cht=qr&chs=100x100&choe=Shift_JIS&chl=%C2%85",
         "character U+0085 cannot be written in Shift_JIS"},
        {"symbol larger than the picture", "cht=qr&chs=28x28&chld=L|4&chl=a",
         "the QR symbol does not fit in chs=28x28: with its margin it needs 29x29 pixels"},
        {"margin larger than the picture", "cht=qr&chs=200x200&chld=L|100&chl=a",
         "does not fit in chs=200x200: with its margin it needs 221x221 pixels"},
        {"too long at L", "cht=qr&chs=1000x1000&chld=L&chl=" + std::string(2954, 'a'),
         "text too long for any QR symbol at level L (at most 2953 bytes"},
        {"too long at H", "cht=qr&chs=1000x1000&chld=H&chl=" + std::string(1274, 'a'),
         "text too long for any QR symbol at level H (at most 1273 bytes"},
    };
    for (const BadQuery& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = perform({"GET", url("/chart?" + c.query)});
        EXPECT_EQ(response.status, 400);
        expectOneLineReason(response, c.reason);
    }
}

TEST_F(Refusals, LimitsAreExactAtTheirEdges)
{
    struct Case {
        const char* name;
        std::string query;
        long status;
    };
    const std::vector<Case> cases = {
        {"symbol and margin fill the picture exactly", "cht=qr&chs=29x100&chld=L|4&chl=a", 200},
        {"most bytes at L", "cht=qr&chs=1000x1000&chld=L&chl=" + std::string(2953, 'a'), 200},
        {"most bytes at H", "cht=qr&chs=1000x1000&chld=H&chl=" + std::string(1273, 'a'), 200},
        {"largest margin", "cht=qr&chs=1000x1000&chld=L|100&chl=a", 200},
        {"smallest picture that fits margin 0", "cht=qr&chs=21x21&chld=L|0&chl=a", 200},
        {"keywords in any letter case", "cht=QR&chs=150X150&chld=h|0&choe=utf-8&chof=PNG&chl=a", 200},
        {"largest pixel margin", "cht=qr&chs=221x221&chld=L|0&chma=100&chl=a", 200},
        {"pixel margin one too many", "cht=qr&chs=221x221&chld=L|0&chma=101&chl=a", 400},
        {"pixel margin leaves no room", "cht=qr&chs=60x60&chld=L|0&chma=20&chl=a", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(perform({"GET", url("/chart?" + c.query)}).status, c.status);
    }
}

TEST_F(Refusals, OtherPathsAndMethods)
{
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        long status;
        std::string allow;
    };
    const std::vector<Case> cases = {
        {"a browser's guess at an icon", "GET", "/favicon.ico", 404, {}},
        {"other path", "GET", "/charts?cht=qr", 404, {}},
        {"below chart", "GET", "/chart/x", 404, {}},
        {"put chart", "PUT", "/chart?cht=qr&chs=100x100&chl=a", 405, "GET, HEAD, POST, OPTIONS"},
        {"delete chart", "DELETE", "/chart", 405, "GET, HEAD, POST, OPTIONS"},
        {"put create-qr-code", "PUT", "/v1/create-qr-code/?data=a", 405, "GET, HEAD, POST, OPTIONS"},
        {"post quickchart", "POST", "/qr?text=a", 405, "GET, HEAD, OPTIONS"},
        {"below create-qr-code", "GET", "/v1/create-qr-code/x", 404, {}},
        {"options health", "OPTIONS", "/healthz", 405, "GET, HEAD"},
        {"post health", "POST", "/healthz", 405, "GET, HEAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = perform({c.method, url(c.path)});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Allow"), c.allow);
        EXPECT_FALSE(response.body.empty());
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    }
}

TEST_F(Refusals, RequestLineOver16KiBAnswers414)
{
    // "GET " + target + " HTTP/1.1" is the request line.
    const std::string prefix = "/chart?cht=qr&chs=1000x1000&chl=";
    const auto targetOfLine = [&](std::size_t lineLength) {
        return prefix + std::string(lineLength - 4 - 9 - prefix.size(), '7');
    };
    const HttpResponse atLimit = perform({"GET", url(targetOfLine(16384))});
    EXPECT_EQ(atLimit.status, 400) << "too long for a symbol, but not too long a line";
    const HttpResponse over = perform({"GET", url(targetOfLine(16385))});
    EXPECT_EQ(over.status, 414);
    expectOneLineReason(over, "request line longer than 16384 bytes");
    const HttpResponse farOver = perform({"GET", url(targetOfLine(100000))});
    EXPECT_EQ(farOver.status, 414);
}

TEST_F(Refusals, BodyOver16KiBAnswers413)
{
    const std::string start = "cht=qr&chs=1000x1000&chl=";
    const auto bodyOf = [&](std::size_t length) { return start + std::string(length - start.size(), '5'); };

    const HttpResponse atLimit = perform({"POST", url("/chart"), bodyOf(16384)});
    EXPECT_EQ(atLimit.status, 400) << atLimit.body;
    const HttpResponse over = perform({"POST", url("/chart"), bodyOf(16385)});
    EXPECT_EQ(over.status, 413);
    expectOneLineReason(over, "request body longer than 16384 bytes");

    HttpRequest chunked{"POST", url("/chart"), bodyOf(40000)};
    chunked.headers = {"Transfer-Encoding: chunked"};
    EXPECT_EQ(perform(chunked).status, 413);
}

TEST_F(Refusals, PostBodyMustBeForm)
{
    HttpRequest request{"POST", url("/chart"), R"({"cht":"qr"})"};
    request.headers = {"Content-Type: application/json"};
    const HttpResponse response = perform(request);
    EXPECT_EQ(response.status, 415);
    expectOneLineReason(response, "application/x-www-form-urlencoded");
}

TEST_F(Refusals, RandomQueriesNeverBreakTheServer)
{
    const std::vector<std::string> pieces = {
        "cht=qr", "cht=", "chs=100x100", "chs=1000x1000", "chs=1x1", "chs=x", "chl=", "chl=a", "chl=%",
        "chl=%FF%FE", "chl=%00", "chld=H|0", "chld=|", "chld=||", "chld=Q|99", "choe=shift_jis", "choe=latin1",
        "choe=ISO-8859-1", "&", "=", "==", "%41=%42", "chl=%E3%81%82", "chl=%82%A0", "chl=+", "chs=0100x0100",
    };
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(0, 7);
    for (int i = 0; i < 300; ++i) {
        std::string query;
        for (int k = count(random); k > 0; --k)
            query += pieces[pick(random)] + "&";
        SCOPED_TRACE(query);
        const HttpResponse response = perform({"GET", url("/chart?" + query)});
        EXPECT_TRUE(response.status == 200 || response.status == 400) << response.status;
        if (response.status == 400) {
            EXPECT_EQ(response.body.find('\n'), response.body.size() - 1);
        }
    }
    EXPECT_EQ(perform({"GET", url("/healthz")}).status, 200);
}

}  // namespace
