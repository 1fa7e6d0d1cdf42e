// The header values chartd writes and reads, case by case.
#include "chartd/api/RenderedChart.h"
#include "chartd/http/HttpHeaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HttpHeaders, EntityTagIsTheQuotedFnv1aHashOfTheBody)
{
    // FNV-1a 64-bit values (the first three are the published test vectors): a tag must not
    // change between builds, or every cached chart would be fetched again.
    struct Case {
        const char* name;
        std::string body;
        std::string tag;
    };
    const std::vector<Case> cases = {
        {"empty body", "", "\"cbf29ce484222325\""},
        {"one byte", "a", "\"af63dc4c8601ec8c\""},
        {"a word", "foobar", "\"85944171f73967e8\""},
        {"bytes above 0x7F and NUL, leading zero digit", std::string("\xFF\0", 2), "\"0a99a607b6f60bea\""},
        {"the same without the NUL", "\xFF", "\"af64724c8602eb6e\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::entityTag(c.body), c.tag);
    }
}

TEST(HttpHeaders, IfNoneMatchNamesTheTagWeaklyInAListOrByStar)
{
    const std::string etag = "\"0123456789abcdef\"";
    struct Case {
        const char* name;
        std::string ifNoneMatch;
        bool names;
    };
    const std::vector<Case> cases = {
        {"the tag", etag, true},
        {"another tag", "\"0123456789abcdee\"", false},
        {"weak form", "W/" + etag, true},
        {"lower-case w is no weak mark", "w/" + etag, false},
        {"last in a list", "\"nope\", " + etag, true},
        {"first in a list without spaces", etag + ",\"nope\"", true},
        {"spaces and tabs around", " \t" + etag + "\t ", true},
        {"star", "*", true},
        {"star in a list", "\"nope\", *", true},
        {"unquoted", "0123456789abcdef", false},
        {"a prefix of the tag", "\"0123456789abcde", false},
        {"the tag inside a longer entry", "x" + etag, false},
        {"empty", "", false},
        {"only commas and spaces", " , ,", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::ifNoneMatchNames(c.ifNoneMatch, etag), c.names);
    }
}

TEST(HttpHeaders, FormContentTypeInAnyCaseWithAnyParameters)
{
    struct Case {
        const char* name;
        std::string contentType;
        bool form;
    };
    const std::vector<Case> cases = {
        {"plain", "application/x-www-form-urlencoded", true},
        {"mixed case", "Application/X-WWW-Form-URLEncoded", true},
        {"with a charset", "application/x-www-form-urlencoded; charset=UTF-8", true},
        {"space before the parameters", "application/x-www-form-urlencoded  ;charset=x", true},
        {"json", "application/json", false},
        {"multipart", "multipart/form-data; boundary=x", false},
        {"longer type", "application/x-www-form-urlencoded2", false},
        {"the form type only as a parameter", "text/plain; application/x-www-form-urlencoded", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::isFormContentType(c.contentType), c.form);
    }
}

TEST(HttpHeaders, ContentLengthOverTheLimitIncludingValuesPast64Bits)
{
    constexpr std::uint64_t kLimit = 16384;
    struct Case {
        const char* name;
        std::string contentLength;
        bool over;
    };
    const std::vector<Case> cases = {
        {"zero", "0", false},
        {"at the limit", "16384", false},
        {"one past", "16385", true},
        {"leading zeros", "00000000000000000000000016385", true},
        {"largest 64-bit value", "18446744073709551615", true},
        {"past 64 bits", "18446744073709551616", true},
        {"no digits", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::declaresMoreThan(c.contentLength, kLimit), c.over);
    }
}

TEST(HttpHeaders, BodyKindFromTheContentType)
{
    using chartd::BodyKind;
    struct Case {
        const char* name;
        std::string contentType;
        BodyKind kind;
    };
    const std::vector<Case> cases = {
        {"form", "application/x-www-form-urlencoded", BodyKind::Form},
        {"form with charset", "application/x-www-form-urlencoded; charset=UTF-8", BodyKind::Form},
        {"text", "text/plain", BodyKind::Utf8Text},
        {"text in capitals", "TEXT/Plain", BodyKind::Utf8Text},
        {"text in UTF-8", "text/plain; charset=UTF-8", BodyKind::Utf8Text},
        {"charset quoted, name in capitals", "text/plain;CHARSET=\"utf-8\"", BodyKind::Utf8Text},
        {"spaces and tabs around", "text/plain \t;\t charset = utf-8 ", BodyKind::Utf8Text},
        {"other parameters ignored", "text/plain; format=flowed; charset=utf-8", BodyKind::Utf8Text},
        {"latin-1", "text/plain; charset=ISO-8859-1", BodyKind::OtherText},
        {"utf-8 without the dash", "text/plain; charset=utf8", BodyKind::OtherText},
        {"empty charset", "text/plain; charset=", BodyKind::OtherText},
        {"json", "application/json", BodyKind::Other},
        {"html", "text/html; charset=utf-8", BodyKind::Other},
        {"text with a suffix", "text/plainer", BodyKind::Other},
        {"empty", "", BodyKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::bodyKindOf(c.contentType), c.kind);
    }
}

}  // namespace

namespace {

TEST(HttpHeaders, AcceptEncodingTakesGzipUnlessItsWeightIsZero)
{
    struct Case {
        const char* acceptEncoding;
        bool gzip;
    };
    const Case cases[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
        {"GZIP", true},
        {"x-gzip", true},
        {" deflate ,\tgzip ; q=0.5", true},
        {"*", true},
        {"br, *;q=0.2", true},
        {"", false},
        {"identity", false},
        {"deflate, br", false},
        {"gzip;q=0", false},
        {"gzip;q=0.000", false},
        {"gzip;Q=0.0, *", false},
        {"*;q=0", false},
        {"gzip;q=0, *;q=1", false},
        {"gzipped", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acceptEncoding);
        EXPECT_EQ(chartd::acceptsGzip(c.acceptEncoding), c.gzip);
    }
}

}  // namespace
