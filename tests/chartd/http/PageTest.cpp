// The page for browsers over HTTP: every file of src/chartd/web served byte for byte at its path,
// with its type, its entity tag and the headers that keep it to itself; 304 when the browser has
// it already; and with the page turned off, / is a 404 like any other path.
#include "HttpClient.h"
#include "SharedServerTest.h"

#include "chartd/web/PageAssets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using chartd::test::HttpRequest;
using chartd::test::HttpResponse;
using chartd::test::perform;

constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
    "font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The path each file of the source tree is served at: index.html at /, page/NAME at /page/NAME.
std::vector<std::pair<std::string, std::filesystem::path>> sourceFiles()
{
    const std::filesystem::path root(PAGE_SOURCE_DIR);
    std::vector<std::pair<std::string, std::filesystem::path>> files = {{"/", root / "index.html"}};
    for (const auto& entry : std::filesystem::directory_iterator(root / "page"))
        files.emplace_back("/page/" + entry.path().filename().string(), entry.path());
    return files;
}

class Page : public chartd::test::SharedServerTest {};

TEST_F(Page, EveryFileIsServedAsItIsWithTheHeadersThatKeepItToItself)
{
    const auto files = sourceFiles();
    ASSERT_EQ(files.size(), chartd::pageAssets().size()) << "a file of the page is not built in, or one too many";
    for (const auto& [path, source] : files) {
        SCOPED_TRACE(path);
        const HttpResponse response = perform(HttpRequest("GET", url(path)));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, fileBytes(source));
        const std::string extension = source.extension().string();
        const std::string type = response.header("Content-Type");
        if (extension == ".html")
            EXPECT_EQ(type, "text/html; charset=utf-8");
        else if (extension == ".js")
            EXPECT_EQ(type, "text/javascript; charset=utf-8");
        else if (extension == ".css")
            EXPECT_EQ(type, "text/css; charset=utf-8");
        else if (extension == ".svg")
            EXPECT_EQ(type, "image/svg+xml; charset=utf-8");
        else
            EXPECT_FALSE(type.empty());
        EXPECT_EQ(response.header("Content-Security-Policy"), kPolicy);
        EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(response.header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(response.header("Cache-Control"), "no-cache");
        const std::string etag = response.header("ETag");
        ASSERT_EQ(etag.size(), 34u) << etag;
        EXPECT_EQ(etag.front(), '"');

        const HttpResponse again = perform(HttpRequest("GET", url(path), {}, {"If-None-Match: " + etag}));
        EXPECT_EQ(again.status, 304);
        EXPECT_TRUE(again.body.empty());
        EXPECT_EQ(again.header("ETag"), etag);
        EXPECT_EQ(perform(HttpRequest("GET", url(path), {}, {"If-None-Match: \"other\""})).status, 200);

        const HttpResponse head = perform(HttpRequest("HEAD", url(path)));
        EXPECT_EQ(head.status, 200);
        EXPECT_TRUE(head.body.empty());
        EXPECT_EQ(head.header("ETag"), etag);
    }
}

std::string gunzip(const std::string& bytes)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? out : std::string("not a whole gzip member");
}

TEST_F(Page, ABrowserThatTakesGzipGetsEachFileCompressedWithATagOfItsOwn)
{
    for (const auto& [path, source] : sourceFiles()) {
        SCOPED_TRACE(path);
        const std::string bytes = fileBytes(source);
        const HttpResponse plain = perform(HttpRequest("GET", url(path), {}, {"Accept-Encoding: identity"}));
        const HttpResponse packed = perform(HttpRequest("GET", url(path), {}, {"Accept-Encoding: gzip, deflate, br"}));
        EXPECT_EQ(plain.header("Vary"), "Accept-Encoding");
        EXPECT_EQ(packed.header("Vary"), "Accept-Encoding");
        EXPECT_FALSE(plain.hasHeader("Content-Encoding"));
        EXPECT_EQ(plain.body, bytes);
        if (!packed.hasHeader("Content-Encoding")) {
            // Only what gzip would not make smaller goes out as it is.
            EXPECT_EQ(packed.body, bytes);
            continue;
        }
        EXPECT_EQ(packed.header("Content-Encoding"), "gzip");
        EXPECT_LT(packed.body.size(), bytes.size());
        EXPECT_EQ(gunzip(packed.body), bytes);
        EXPECT_EQ(packed.header("Content-Security-Policy"), kPolicy);
        const std::string etag = packed.header("ETag");
        EXPECT_NE(etag, plain.header("ETag")) << "one tag for two representations";
        EXPECT_EQ(perform(HttpRequest("GET", url(path), {}, {"Accept-Encoding: gzip", "If-None-Match: " + etag})).status, 304);
        EXPECT_EQ(perform(HttpRequest("GET", url(path), {}, {"Accept-Encoding: gzip;q=0", "If-None-Match: " + etag})).status,
                  200)
            << "the compressed form's tag names no other form";
    }
}

TEST_F(Page, WhatIsNotAFileOfThePageIsRefused)
{
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        long status;
        const char* allow;
    };
    const Case cases[] = {
        {"a file the page does not have", "GET", "/page/missing.js", 404, ""},
        {"the folder itself", "GET", "/page/", 404, ""},
        {"a way out of the folder", "GET", "/page/..%2Fchart", 404, ""},
        {"index.html by its name", "GET", "/index.html", 404, ""},
        {"a POST", "POST", "/", 405, "GET, HEAD"},
        {"a DELETE of a file", "DELETE", "/page/icon.svg", 405, "GET, HEAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = perform(HttpRequest(c.method, url(c.path)));
        EXPECT_EQ(response.status, c.status) << response.body;
        EXPECT_EQ(response.header("Allow"), c.allow);
    }
}

TEST(PageTurnedOff, SlashIsNotFoundAndTheApisAreAsBefore)
{
    chartd::ServerOptions options;
    options.port = 0;
    options.page = false;
    chartd::Server server(options);
    server.start();
    const std::string base = chartd::test::localUrl(server.port());
    for (const char* path : {"/", "/page/icon.svg"}) {
        SCOPED_TRACE(path);
        const HttpResponse response = perform(HttpRequest("GET", base + path));
        EXPECT_EQ(response.status, 404);
        EXPECT_NE(response.body.find("not found: QR codes are at /chart"), std::string::npos) << response.body;
        EXPECT_FALSE(response.hasHeader("Content-Security-Policy"));
    }
    EXPECT_EQ(perform(HttpRequest("GET", base + "/chart?cht=qr&chs=100x100&chl=api")).status, 200);
    EXPECT_EQ(perform(HttpRequest("GET", base + "/qr?text=api")).status, 200);
    EXPECT_EQ(perform(HttpRequest("GET", base + "/healthz")).body, "ok");
}

}  // namespace
