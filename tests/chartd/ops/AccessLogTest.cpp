// Access log lines: every field in its place, the chart's settings shown, the text to encode (and
// any other parameter's value) only as a length, and nothing a client sends able to break a line.
#include "chartd/ops/AccessLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using chartd::AccessRecord;

struct Case {
    const char* name;
    std::string_view method;
    std::string_view target;
    std::string_view body;
    unsigned status;
    std::optional<std::size_t> bytes;
    const char* expected;  // the line after its time and client fields
};

const Case kCases[] = {
    {"a chart", "GET", "/chart?cht=qr&chs=150x150&chld=L%7C1&choe=UTF-8&chl=https%3A%2F%2Fexample.org", {}, 200, 474,
     "GET /chart cht=qr&chs=150x150&chld=L%7C1&choe=UTF-8&chl=[19] 200 474 83"},
    {"a POST: the body's parameters follow the query's", "POST", "/chart?chs=99x99", "cht=qr&chl=a+b%20c", 200, 300,
     "POST /chart chs=99x99&cht=qr&chl=[5] 200 300 83"},
    {"a refused request", "GET", "/chart?chs=20x20&cht=qr&chl=too+long+for+the+picture", {}, 400, 36,
     "GET /chart chs=20x20&cht=qr&chl=[24] 400 36 83"},
    {"no query, HEAD", "HEAD", "/healthz", {}, 200, 0, "HEAD /healthz - 200 0 83"},
    {"no answer sent", "GET", "/chart?chl=x", {}, 0, std::nullopt, "GET /chart chl=[1] - - 83"},
    {"an encoded name is still chl", "GET", "/chart?%63hl=secret&cht=qr", {}, 400, 10,
     "GET /chart %63hl=[6]&cht=qr 400 10 83"},
    {"unknown parameters give only their length", "GET", "/chart?token=abcdef&cht=qr", {}, 400, 10,
     "GET /chart token=[6]&cht=qr 400 10 83"},
    {"a malformed escape counts as sent", "GET", "/chart?chl=%G1x&cht=qr", {}, 400, 10,
     "GET /chart chl=[4]&cht=qr 400 10 83"},
    {"line breaks and escapes in the path", "GET", "/a\nb\r\x1b[31m\"c\\", {}, 404, 32,
     "GET /a\\x0Ab\\x0D\\x1B[31m\\x22c\\x5C - 404 32 83"},
    {"spaces and bytes beyond ASCII", "GE T\x01", "/\xc3\xa9 x", {}, 404, 32, "GE\\x20T\\x01 /\\xC3\\xA9\\x20x - 404 32 83"},
    {"a line break in a shown value", "GET", "/chart?chs=1\n2&cht=qr", {}, 400, 10, "GET /chart chs=1\\x0A2&cht=qr 400 10 83"},
    {"unknown method", {}, "", {}, 400, std::nullopt, "- - - 400 - 83"},
    {"format and colours shown", "GET", "/chart?cht=qr&chof=svg&chf=bg,s,FFFFFF&chco=1F2937&chl=x", {}, 200, 900,
     "GET /chart cht=qr&chof=svg&chf=bg,s,FFFFFF&chco=1F2937&chl=[1] 200 900 83"},
    {"goQR.me's request: data only as its length", "GET",
     "/v1/create-qr-code/?data=wifi%3Asecret&size=150x150&ecc=H&color=0-0-255&format=jpg", {}, 200, 900,
     "GET /v1/create-qr-code/ data=[11]&size=150x150&ecc=H&color=0-0-255&format=jpg 200 900 83"},
    {"QuickChart's request: text only as its length", "GET", "/qr?text=secret&size=200&dark=%23000&ecLevel=Q", {}, 200,
     900, "GET /qr text=[6]&size=200&dark=%23000&ecLevel=Q 200 900 83"},
};

TEST(AccessLog, LinesForRequestsOfEveryKind)
{
    // 2025-05-20T09:30:00.123Z
    const auto time = std::chrono::system_clock::time_point(1747733400123ms);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AccessRecord record;
        record.time = time;
        record.client = "127.0.0.1";
        record.method = c.method;
        record.target = c.target;
        record.body = c.body;
        record.status = c.status;
        record.bytes = c.bytes;
        record.took = 83us;
        const std::string line = chartd::accessLogLine(record);
        EXPECT_EQ(line, std::string("2025-05-20T09:30:00.123Z 127.0.0.1 ") + c.expected);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find("secret"), std::string::npos);
        EXPECT_EQ(line.find("example.org"), std::string::npos);
    }
}

// A text/plain body is the text to encode itself: whatever it looks like, only its length shows.
TEST(AccessLog, ATextBodyShowsOnlyAsChlLength)
{
    struct TextCase {
        const char* name;
        std::string_view target;
        std::string_view body;
        const char* expected;
    };
    const TextCase cases[] = {
        {"after the query", "/chart?cht=qr&chs=99x99", "a secret text", "POST /chart cht=qr&chs=99x99&chl=[13] 200 300 83"},
        {"a body that looks like a form", "/chart?cht=qr", "chs=secret&cht=secret&chl=x",
         "POST /chart cht=qr&chl=[27] 200 300 83"},
        {"an empty body", "/chart?cht=qr&chl=x", "", "POST /chart cht=qr&chl=[1]&chl=[0] 200 300 83"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        AccessRecord record;
        record.time = std::chrono::system_clock::time_point(1747733400123ms);
        record.client = "127.0.0.1";
        record.method = "POST";
        record.target = c.target;
        record.body = c.body;
        record.bodyIsText = true;
        record.status = 200;
        record.bytes = 300;
        record.took = 83us;
        const std::string line = chartd::accessLogLine(record);
        EXPECT_EQ(line, std::string("2025-05-20T09:30:00.123Z 127.0.0.1 ") + c.expected);
        EXPECT_EQ(line.find("secret"), std::string::npos);
    }
}

TEST(AccessLog, AnUploadShowsItsSizeAndCodesNeverItsTexts)
{
    struct UploadCase {
        const char* name;
        std::string_view target;
        std::optional<std::size_t> uploadBytes;
        std::optional<std::size_t> codes;
        unsigned status;
        const char* expected;
    };
    const UploadCase cases[] = {
        {"read", "/v1/read-qr-code/", 5120, 2, 200, "POST /v1/read-qr-code/ file=[5120]&codes=2 200 300 83"},
        {"none found", "/v1/read-qr-code", 70, 0, 200, "POST /v1/read-qr-code file=[70]&codes=0 200 300 83"},
        {"refused picture", "/v1/read-qr-code/?outputformat=xml", 12, std::nullopt, 400,
         "POST /v1/read-qr-code/ outputformat=[3]&file=[12] 400 300 83"},
        {"refused form", "/v1/read-qr-code/", std::nullopt, std::nullopt, 400, "POST /v1/read-qr-code/ - 400 300 83"},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        AccessRecord record;
        record.time = std::chrono::system_clock::time_point(1747733400123ms);
        record.client = "127.0.0.1";
        record.method = "POST";
        record.target = c.target;
        record.uploadBytes = c.uploadBytes;
        record.codesFound = c.codes;
        record.status = c.status;
        record.bytes = 300;
        record.took = 83us;
        EXPECT_EQ(chartd::accessLogLine(record), std::string("2025-05-20T09:30:00.123Z 127.0.0.1 ") + c.expected);
    }
}

TEST(AccessLog, LongInputIsCut)
{
    AccessRecord record;
    record.client = "::1";
    record.method = "GET";
    const std::string path = "/" + std::string(500, 'p');
    std::string query = "chs=" + std::string(100, '9');
    for (int i = 0; i < 40; ++i)
        query += "&cht=qr";
    const std::string target = path + "?" + query;
    record.target = target;
    record.status = 404;
    const std::string line = chartd::accessLogLine(record);
    EXPECT_NE(line.find(" /" + std::string(199, 'p') + "... "), std::string::npos) << line;
    EXPECT_NE(line.find(" chs=" + std::string(64, '9') + "...&cht=qr"), std::string::npos) << line;
    EXPECT_NE(line.find("&cht=qr&... 404 "), std::string::npos) << line;
    EXPECT_LT(line.size(), 700u);
}

}  // namespace
