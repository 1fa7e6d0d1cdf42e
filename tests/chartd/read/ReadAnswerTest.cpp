#include "chartd/read/ReadAnswer.h"
#include "chartd/read/UploadRefused.h"

#include <gtest/gtest.h>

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
