#include "chartd/read/UploadForm.h"
#include "chartd/read/UploadRefused.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using chartd::multipartBoundary;
using chartd::parseUploadForm;
using chartd::UploadForm;
using chartd::UploadRefused;

std::string part(const std::string& name, const std::string& content, const std::string& extraHeaders = {})
{
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"a.png\"\r\n" + extraHeaders +
           "\r\n" + content + "\r\n";
}

TEST(UploadForm, BoundaryComesFromTheContentType)
{
    struct Case {
        const char* name;
        std::string contentType;
        std::optional<std::string> boundary;  // none: refused
    };
    const std::vector<Case> cases = {
        {"plain", "multipart/form-data; boundary=XyZ", "XyZ"},
        {"quoted", "multipart/form-data; boundary=\"a b:c\"", "a b:c"},
        {"letter case and spaces", "Multipart/Form-Data ;  BOUNDARY=q1 ; charset=utf-8", "q1"},
        {"after another parameter", "multipart/form-data; charset=utf-8; boundary=k", "k"},
        {"another type", "application/x-www-form-urlencoded", std::nullopt},
        {"mixed is not a form", "multipart/mixed; boundary=XyZ", std::nullopt},
        {"no boundary", "multipart/form-data", std::nullopt},
        {"empty boundary", "multipart/form-data; boundary=", std::nullopt},
        {"boundary of 71", "multipart/form-data; boundary=" + std::string(71, 'b'), std::nullopt},
        {"boundary of 70", "multipart/form-data; boundary=" + std::string(70, 'b'), std::string(70, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.boundary) {
            EXPECT_EQ(multipartBoundary(c.contentType), *c.boundary);
        } else {
            EXPECT_THROW(multipartBoundary(c.contentType), UploadRefused);
        }
    }
}

TEST(UploadForm, PartsAreFoundByName)
{
    const std::string binary("\x89PNG\r\n\x1a\n\0\r\n--Xy\r\n", 17);
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> file;
        bool fileUrl;
        std::optional<std::string> outputFormat;
    };
    const std::vector<Case> cases = {
        {"one file", part("file", "abc") + "--XyZ--\r\n", "abc", false, std::nullopt},
        {"binary content with a near-boundary", part("file", binary) + "--XyZ--", binary, false, std::nullopt},
        {"empty file", part("file", "") + "--XyZ--\r\n", "", false, std::nullopt},
        {"preamble and epilogue", "preamble\r\n" + part("file", "abc") + "--XyZ--\r\nepilogue", "abc", false,
         std::nullopt},
        {"other parts around it", part("x", "1") + part("file", "abc") + part("outputformat", "xml") + "--XyZ--",
         "abc", false, "xml"},
        {"first file counts", part("file", "one") + part("file", "two") + "--XyZ--", "one", false, std::nullopt},
        {"content type header", part("file", "abc", "Content-Type: image/png\r\n") + "--XyZ--", "abc", false,
         std::nullopt},
        {"fileurl", part("fileurl", "http://example.com/a.png") + "--XyZ--", std::nullopt, true, std::nullopt},
        {"wrong field name", part("image", "abc") + "--XyZ--", std::nullopt, false, std::nullopt},
        {"transport padding", "--XyZ  \r\nContent-Disposition: form-data; name=file\r\n\r\nabc\r\n--XyZ--", "abc",
         false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UploadForm form = parseUploadForm(c.body, "XyZ");
        ASSERT_EQ(form.file.has_value(), c.file.has_value());
        if (c.file) {
            EXPECT_EQ(std::string(*form.file), *c.file);
        }
        EXPECT_EQ(form.hasFileUrl, c.fileUrl);
        ASSERT_EQ(form.outputFormat.has_value(), c.outputFormat.has_value());
        if (c.outputFormat) {
            EXPECT_EQ(std::string(*form.outputFormat), *c.outputFormat);
        }
    }
}

TEST(UploadForm, MalformedBodiesAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        std::string body;
        std::string reason;  // a part of the message
    };
    std::string manyParts;
    for (int i = 0; i < 33; ++i)
        manyParts += part("x", "1");
    const std::vector<Case> cases = {
        {"empty body", "", "no boundary delimiter"},
        {"another boundary", "--Other\r\nContent-Disposition: form-data; name=file\r\n\r\nabc\r\n--Other--", "no boundary delimiter"},
        {"no closing boundary", part("file", "abc"), "closing boundary is missing"},
        {"cut inside the content", "--XyZ\r\nContent-Disposition: form-data; name=file\r\n\r\nabc", "closing boundary"},
        {"cut inside the headers", "--XyZ\r\nContent-Disposition: form-data; name=file", "blank line"},
        {"no line break after a delimiter", "--XyZContent-Disposition: form-data; name=file\r\n\r\nabc\r\n--XyZ--",
         "line break"},
        {"no content disposition", "--XyZ\r\nContent-Type: image/png\r\n\r\nabc\r\n--XyZ--", "no Content-Disposition"},
        {"not form-data", "--XyZ\r\nContent-Disposition: attachment; name=file\r\n\r\nabc\r\n--XyZ--", "not form-data"},
        {"no name", "--XyZ\r\nContent-Disposition: form-data; filename=a\r\n\r\nabc\r\n--XyZ--", "no name"},
        {"unclosed quote", "--XyZ\r\nContent-Disposition: form-data; name=\"file\r\n\r\nabc\r\n--XyZ--", "no name"},
        {"headers over 8 KiB", "--XyZ\r\nX: " + std::string(9000, 'a') + "\r\nContent-Disposition: form-data; name=file\r\n\r\nabc\r\n--XyZ--",
         "8192"},
        {"more than 32 parts", manyParts + "--XyZ--", "32 parts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseUploadForm(c.body, "XyZ");
            ADD_FAILURE() << "accepted";
        } catch (const UploadRefused& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.reason), std::string::npos) << refused.what();
        }
    }
}

}  // namespace
