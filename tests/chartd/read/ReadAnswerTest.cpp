#include "chartd/read/ReadAnswer.h"
#include "chartd/read/UploadRefused.h"

#include "AnswerParsers.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using chartd::ReadAnswerFormat;

TEST(ReadAnswer, JsonAndXmlHoldEveryTextOrTheNoCodeError)
{
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string json;
        std::string xml;  // after the XML declaration line
    };
    const std::vector<Case> cases = {
        {"one text", {"hello"}, R"([{"type":"qrcode","symbol":[{"seq":0,"data":"hello","error":null}]}])",
         R"(<barcodes><barcode type="qrcode"><symbol seq="0" error=""><data>hello</data></symbol></barcode></barcodes>)"},
        {"two texts", {"a", "b"},
         R"([{"type":"qrcode","symbol":[{"seq":0,"data":"a","error":null},{"seq":1,"data":"b","error":null}]}])",
         R"(<barcodes><barcode type="qrcode"><symbol seq="0" error=""><data>a</data></symbol>)"
         R"(<symbol seq="1" error=""><data>b</data></symbol></barcode></barcodes>)"},
        {"no code", {},
         R"([{"type":"qrcode","symbol":[{"seq":0,"data":null,"error":"could not find/read QR Code"}]}])",
         R"(<barcodes><barcode type="qrcode"><symbol seq="0" error="could not find/read QR Code"><data/></symbol></barcode></barcodes>)"},
        {"escapes", {std::string("q\"b\\s\n\x01<&>é", 12)},
         R"([{"type":"qrcode","symbol":[{"seq":0,"data":"q\"b\\s\n\u0001<&>é","error":null}]}])",
         "<barcodes><barcode type=\"qrcode\"><symbol seq=\"0\" error=\"\"><data>q&quot;b\\s&#10;\xEF\xBF\xBD&lt;&amp;&gt;é"
         "</data></symbol></barcode></barcodes>"},
        {"empty text", {""}, R"([{"type":"qrcode","symbol":[{"seq":0,"data":"","error":null}]}])",
         R"(<barcodes><barcode type="qrcode"><symbol seq="0" error=""><data></data></symbol></barcode></barcodes>)"},
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::readAnswer(c.texts, ReadAnswerFormat::Json), c.json);
        EXPECT_EQ(chartd::readAnswer(c.texts, ReadAnswerFormat::Xml), declaration + c.xml + "\n");
    }
}

// U+FFFD, as the answers write it in place of what they cannot carry.
const std::string kR = "\xEF\xBF\xBD";

TEST(ReadAnswer, EveryTextIsWrittenAsWellFormedUtf8WithoutNoncharacters)
{
    struct Case {
        const char* name;
        std::string text;  // any bytes
        std::string json;  // the data string between its quotes
        std::string xml;   // the data element's content
    };
    const std::vector<Case> cases = {
        {"an invalid byte", "a\xFF" "b", "a" + kR + "b", "a" + kR + "b"},
        {"a lone continuation byte", "a\x80" "b", "a" + kR + "b", "a" + kR + "b"},
        {"a sequence cut short inside the text", "x\xE6\x97y", "x" + kR + "y", "x" + kR + "y"},
        {"a sequence cut short at the end", "x\xF0\x9F\x99", "x" + kR, "x" + kR},
        {"an overlong two-byte slash", "\xC0\xAF", kR + kR, kR + kR},
        {"an overlong three-byte slash", "\xE0\x80\xAF", kR + kR + kR, kR + kR + kR},
        {"a lone high surrogate in its 3-byte form", "a\xED\xA0\x80" "b", "a" + kR + kR + kR + "b",
         "a" + kR + kR + kR + "b"},
        {"a lone low surrogate in its 3-byte form", "a\xED\xB0\x80" "b", "a" + kR + kR + kR + "b",
         "a" + kR + kR + kR + "b"},
        {"a surrogate pair in 3-byte forms (CESU-8)", "\xED\xA0\xBD\xED\xB8\x80", kR + kR + kR + kR + kR + kR,
         kR + kR + kR + kR + kR + kR},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kR + kR + kR + kR, kR + kR + kR + kR},
        {"U+FFFF", "\xEF\xBF\xBF", kR, kR},
        {"U+FFFE", "<\xEF\xBF\xBE>", "<" + kR + ">", "&lt;" + kR + "&gt;"},
        {"U+FDD0 and U+FDEF", "\xEF\xB7\x90\xEF\xB7\xAF", kR + kR, kR + kR},
        {"U+1FFFE", "\xF0\x9F\xBF\xBE", kR, kR},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", kR, kR},
        {"beside the noncharacters: U+FDCF U+FDF0 U+FFFC U+FFFD U+D7FF U+E000 U+10000 U+10FFFD",
         "\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBC\xEF\xBF\xBD\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBD",
         "\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBC\xEF\xBF\xBD\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBD",
         "\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBC\xEF\xBF\xBD\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBD"},
        {"NUL and other controls", std::string("a\0b\x1F" "c\x7F", 6), "a\\u0000b\\u001fc\x7F",
         "a" + kR + "b" + kR + "c\x7F"},
        {"tab, line feed and carriage return", "\t\n\r", "\\t\\n\\r", "&#9;&#10;&#13;"},
        {"valid text of one to four bytes a character", "Grüße, 日本, 🙂", "Grüße, 日本, 🙂", "Grüße, 日本, 🙂"},
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::vector<std::string> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::readAnswer({c.text}, ReadAnswerFormat::Json),
                  R"([{"type":"qrcode","symbol":[{"seq":0,"data":")" + c.json + R"(","error":null}]}])");
        EXPECT_EQ(chartd::readAnswer({c.text}, ReadAnswerFormat::Xml),
                  declaration + R"(<barcodes><barcode type="qrcode"><symbol seq="0" error=""><data>)" + c.xml +
                      "</data></symbol></barcode></barcodes>\n");
        all.push_back(c.text);
    }
    // And as independent parsers see them, all in one answer.
    EXPECT_EQ(chartd::test::jsonParseError(chartd::readAnswer(all, ReadAnswerFormat::Json)), std::nullopt);
    EXPECT_EQ(chartd::test::xmlParseError(chartd::readAnswer(all, ReadAnswerFormat::Xml)), std::nullopt);
}

TEST(ReadAnswer, AnswersOfRandomBytesParseAsStrictUtf8JsonAndWellFormedXml)
{
    // Bytes of every kind, with the bytes that start and continue multi-byte sequences (and the
    // ASCII that JSON and XML escape) more often than chance would give them.
    std::mt19937 random(20240611);
    const std::string favoured = "\x80\xBF\xC0\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFF\xA0\xB7\xBE\x8F\x90<&\"\\\n\t";
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const int length = int(random() % 24);
        for (int k = 0; k < length; ++k)
            text += random() % 2 ? favoured[random() % favoured.size()] : char(random() % 256);
        texts.push_back(text);
    }
    const std::string json = chartd::readAnswer(texts, ReadAnswerFormat::Json);
    const std::string xml = chartd::readAnswer(texts, ReadAnswerFormat::Xml);
    EXPECT_EQ(chartd::test::jsonParseError(json), std::nullopt);
    EXPECT_EQ(chartd::test::xmlParseError(xml), std::nullopt);
    // The judges do refuse what they should: the raw bytes are neither.
    EXPECT_NE(chartd::test::jsonParseError("[\"" + std::string("\xED\xA0\x80") + "\"]"), std::nullopt);
    EXPECT_NE(chartd::test::xmlParseError("<a>\xEF\xBF\xBF</a>"), std::nullopt);
}

TEST(ReadAnswer, OutputFormatIsJsonOrXml)
{
    EXPECT_EQ(chartd::readAnswerFormatOf(""), ReadAnswerFormat::Json);
    EXPECT_EQ(chartd::readAnswerFormatOf("JSON"), ReadAnswerFormat::Json);
    EXPECT_EQ(chartd::readAnswerFormatOf("xml"), ReadAnswerFormat::Xml);
    EXPECT_THROW(chartd::readAnswerFormatOf("yaml"), chartd::UploadRefused);
    EXPECT_STREQ(chartd::readAnswerContentType(ReadAnswerFormat::Json), "application/json; charset=utf-8");
    EXPECT_STREQ(chartd::readAnswerContentType(ReadAnswerFormat::Xml), "application/xml; charset=utf-8");
}

}  // namespace
