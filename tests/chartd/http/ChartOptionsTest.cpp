// chartd's options beyond the classic query, over real HTTP: the validate mode, colours that
// cannot be scanned, and the text as a raw POST body.
#include "HttpClient.h"
#include "QrDecode.h"
#include "SharedServerTest.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using chartd::test::HttpRequest;
using chartd::test::HttpResponse;
using chartd::test::perform;
using chartd::test::percentEncode;
using glyphon::test::decodeQrPng;

class ChartOptions : public chartd::test::SharedServerTest {
protected:
    static HttpResponse get(const std::string& query) { return perform({"GET", url("/chart?" + query)}); }
};

std::vector<std::string> linesOf(const std::string& body)
{
    std::vector<std::string> lines;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(ChartOptions, ValidateAnswersOkOrEveryProblemOneALine)
{
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> lines;  // each line starts so; {"ok"} for a good request
    };
    const std::vector<Case> cases = {
        {"good", "cht=qr&chs=150x150&chl=hello", {"ok"}},
        {"good in colour and svg", "cht=qr&chs=150x150&chl=hello&chco=1A237E&chf=bg,s,FFF8E100", {"ok"}},
        {"just above 3:1", "cht=qr&chs=150x150&chl=hello&chco=949494", {"ok"}},
        {"nothing but validate", "", {"missing parameter cht", "missing parameter chs", "missing or empty parameter chl"}},
        {"malformed parameters",
         "cht=bar&chs=100&chld=Z|1&choe=UTF-7&chl=a&chf=bg,s,FF&chco=black",
         {"cht must be qr", "chs must be WIDTHxHEIGHT", "chld must start with the error-correction level",
          "choe must be UTF-8, Shift_JIS or ISO-8859-1", "chf must be bg,s,RRGGBB", "chco must be RRGGBB"}},
        {"too little contrast", "cht=qr&chs=150x150&chl=a&chco=959595",
         {"chco=959595 on chf=bg,s,FFFFFF has a contrast ratio of 2.99:1"}},
        {"found only when drawing: the character, and no fit at a bad margin",
         "cht=qr&chs=100x100&choe=ISO-8859-1&chl=" + percentEncode("€") + "&chld=H|200",
         {"the margin in chld must be a whole number", "character U+20AC (€) cannot be written in ISO-8859-1"}},
        {"too long, and a bad escape", "cht=qr&chs=1000x1000&chld=H&chl=" + std::string(1274, 'a') + "&z=%",
         {"malformed percent-escape", "text too long for any QR symbol at level H"}},
        {"does not fit, with a colour problem", "cht=qr&chs=28x28&chl=a&chco=FFFFFF",
         {"chco=FFFFFF on chf=bg,s,FFFFFF", "the QR symbol does not fit in chs=28x28"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = get(c.query + "&chof=validate");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
        ASSERT_FALSE(response.body.empty());
        EXPECT_EQ(response.body.back(), '\n');
        const std::vector<std::string> lines = linesOf(response.body);
        ASSERT_EQ(lines.size(), c.lines.size()) << response.body;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];

        // Asked for a picture, the same request is refused with the first problem, or drawn.
        const HttpResponse picture = get(c.query);
        if (c.lines == std::vector<std::string>{"ok"}) {
            EXPECT_EQ(picture.status, 200);
        } else {
            EXPECT_EQ(picture.status, 400);
            EXPECT_EQ(picture.body, lines.front() + "\n");
        }
    }
}

TEST_F(ChartOptions, ValidateAnswersHeadAndPostLikeGet)
{
    const std::string query = "cht=qr&chs=10x10&chl=a&chof=validate";
    const HttpResponse answer = get(query);
    ASSERT_EQ(answer.status, 200);
    const HttpResponse head = perform({"HEAD", url("/chart?" + query)});
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(head.header("Content-Length"), std::to_string(answer.body.size()));
    EXPECT_EQ(head.header("ETag"), answer.header("ETag"));
    EXPECT_EQ(perform({"POST", url("/chart"), query}).body, answer.body);
    EXPECT_NE(get("cht=qr&chs=100x100&chl=a&chof=validate").header("ETag"), answer.header("ETag"));
}

TEST_F(ChartOptions, UnknownFormatAndBadColoursAre400WithAReason)
{
    struct Case {
        const char* name;
        std::string options;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"unknown format", "&chof=bmp", "chof must be png, gif, jpeg, svg, eps or validate"},
        {"light modules on white", "&chco=AAAAAA", "chco=AAAAAA on chf=bg,s,FFFFFF has a contrast ratio of 2.32:1, below the 3:1"},
        {"just below 3:1", "&chco=959595", "contrast ratio of 2.99:1"},
        {"inverted", "&chco=FFFFFF&chf=bg,s,000000", "the modules must be darker than the background"},
        {"transparent modules", "&chco=00000000", "chco=00000000 makes the modules transparent"},
        {"light modules on a transparent ground", "&chco=BBBBBB&chf=bg,s,00000000", "on chf=bg,s,00000000 has a contrast"},
        {"partial transparency in gif", "&chof=gif&chco=00000080", "chof=gif has no partial transparency"},
        {"fill without its kind", "&chf=FFFFFF", "chf must be bg,s,RRGGBB or bg,s,RRGGBBAA"},
        {"colour name", "&chco=navy", "chco must be RRGGBB or RRGGBBAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = get("cht=qr&chs=150x150&chl=a" + c.options);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(response.body.find('\n'), response.body.size() - 1) << "one line";
        EXPECT_NE(response.body.find(c.reason), std::string::npos) << response.body;
    }
}

TEST_F(ChartOptions, EachFormatAndColourHasItsOwnTagWhileDefaultColoursStayTheGrayPng)
{
    const std::string query = "cht=qr&chs=120x120&chl=tags";
    const HttpResponse plain = get(query);
    ASSERT_EQ(plain.status, 200);
    // Black on white named outright is the picture of no colours at all.
    const HttpResponse named = get(query + "&chco=000000FF&chf=bg,s,ffffff&chof=png");
    EXPECT_EQ(named.body, plain.body);
    EXPECT_EQ(named.header("ETag"), plain.header("ETag"));

    std::set<std::string> tags{plain.header("ETag")};
    for (const std::string options :
         {"&chof=gif", "&chof=svg", "&chco=000001", "&chf=bg,s,FFFFFE", "&chf=bg,s,FFFFFF00", "&chof=gif&chco=000001",
          "&chof=svg&chf=bg,s,FFFFFFFE", "&chof=validate"}) {
        SCOPED_TRACE(options);
        const HttpResponse first = get(query + options);
        ASSERT_EQ(first.status, 200) << first.body;
        EXPECT_TRUE(tags.insert(first.header("ETag")).second) << "a tag of its own";
        const HttpResponse head = perform({"HEAD", url("/chart?" + query + options)});
        EXPECT_EQ(head.status, 200);
        EXPECT_TRUE(head.body.empty());
        EXPECT_EQ(head.header("Content-Type"), first.header("Content-Type"));
        EXPECT_EQ(head.header("Content-Length"), std::to_string(first.body.size()));
        EXPECT_EQ(head.header("ETag"), first.header("ETag"));

        HttpRequest revalidate{"GET", url("/chart?" + query + options)};
        revalidate.headers = {"If-None-Match: " + first.header("ETag")};
        EXPECT_EQ(perform(revalidate).status, 304);
        revalidate.headers = {"If-None-Match: " + plain.header("ETag")};
        EXPECT_EQ(perform(revalidate).body, first.body) << "the plain PNG's tag does not name it";
    }
}

TEST_F(ChartOptions, TextPlainPostBodyIsTheTextItself)
{
    struct Case {
        const char* name;
        std::string contentType;
        std::string query;
        std::string body;
        long status;
        std::string text;  // what the picture holds (200), or part of the reason
    };
    const std::string awkward = "a&b=c+d%20e\r\nGrüße 😀\n";
    const std::string longest(16384, 'x');
    const std::vector<Case> cases = {
        {"plain text", "text/plain", "cht=qr&chs=300x300", awkward, 200, awkward},
        {"utf-8 named", "text/plain; charset=UTF-8", "cht=qr&chs=300x300", "ünïcode", 200, "ünïcode"},
        {"utf-8 quoted", "text/plain;charset=\"utf-8\"", "cht=qr&chs=300x300", "quoted", 200, "quoted"},
        {"the body's text counts over chl in the query", "text/plain", "cht=qr&chs=200x200&chl=query", "body", 200,
         "body"},
        {"the body at the limit", "text/plain", "cht=qr&chs=1000x1000", longest, 400, "text too long"},
        {"the body over the limit", "text/plain", "cht=qr&chs=1000x1000", longest + "x", 413,
         "request body longer than 16384 bytes"},
        {"an empty body", "text/plain", "cht=qr&chs=200x200&chl=query", "", 400, "missing or empty parameter chl"},
        {"another charset", "text/plain; charset=ISO-8859-1", "cht=qr&chs=200x200", "caf\xE9", 415,
         "a text/plain POST body must be UTF-8"},
        {"no chs", "text/plain", "cht=qr", "x", 400, "missing parameter chs"},
        {"a form still reads as parameters", "application/x-www-form-urlencoded", "cht=qr&chs=200x200",
         "chl=form+text", 200, "form text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request{"POST", url("/chart?" + c.query), c.body};
        request.headers = {"Content-Type: " + c.contentType};
        const HttpResponse response = perform(request);
        ASSERT_EQ(response.status, c.status) << response.body;
        if (c.status == 200) {
            EXPECT_EQ(response.header("Content-Type"), "image/png");
            const auto qr = decodeQrPng(response.body);
            ASSERT_TRUE(qr.found);
            EXPECT_EQ(qr.text, c.text);
        } else {
            EXPECT_NE(response.body.find(c.text), std::string::npos) << response.body;
        }
    }

    // The other options come from the query as usual.
    HttpRequest svg{"POST", url("/chart?cht=qr&chs=200x200&chof=svg&chco=1A237E"), "in svg"};
    svg.headers = {"Content-Type: text/plain"};
    const HttpResponse response = perform(svg);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), "image/svg+xml");
}

}  // namespace
