#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartQuery.h"
#include "chartd/api/FormDecoding.h"
#include "chartd/qr/QrEncoder.h"

#include <gtest/gtest.h>

namespace {

using chartd::Charset;
using chartd::EcLevel;

TEST(ChartQuery, ReadsEveryParameterWithItsDefaults)
{
    struct Case {
        const char* name;
        std::string query;
        int width, height;
        EcLevel level;
        int margin;
        Charset charset;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"the program's own request", "chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=hello", 150, 150, EcLevel::L, 1, Charset::Utf8, "hello"},
        {"defaults", "cht=qr&chs=1x1000&chl=a", 1, 1000, EcLevel::L, 4, Charset::Utf8, "a"},
        {"level only", "cht=qr&chs=9x9&chld=H&chl=a", 9, 9, EcLevel::H, 4, Charset::Utf8, "a"},
        {"empty margin", "cht=qr&chs=9x9&chld=Q|&chl=a", 9, 9, EcLevel::Q, 4, Charset::Utf8, "a"},
        {"empty level", "cht=qr&chs=9x9&chld=|7&chl=a", 9, 9, EcLevel::L, 7, Charset::Utf8, "a"},
        {"empty chld", "cht=qr&chs=9x9&chld=&chl=a", 9, 9, EcLevel::L, 4, Charset::Utf8, "a"},
        {"escaped bar", "cht=qr&chs=9x9&chld=M%7C0&chl=a", 9, 9, EcLevel::M, 0, Charset::Utf8, "a"},
        {"charset in any case", "cht=qr&chs=9x9&choe=sHiFt_jIs&chl=a", 9, 9, EcLevel::L, 4, Charset::ShiftJis, "a"},
        {"latin-1", "cht=qr&chs=9x9&choe=iso-8859-1&chl=a", 9, 9, EcLevel::L, 4, Charset::Latin1, "a"},
        {"empty charset", "cht=qr&chs=9x9&choe=&chl=a", 9, 9, EcLevel::L, 4, Charset::Utf8, "a"},
        {"leading zeros", "cht=qr&chs=0150x007&chld=L|004&chl=a", 150, 7, EcLevel::L, 4, Charset::Utf8, "a"},
        {"first of repeated wins", "chl=one&cht=qr&chl=two&chs=5x6&chs=7x8&chld=H|1&chld=L|2", 5, 6, EcLevel::H, 1, Charset::Utf8, "one"},
        {"unknown and valueless ignored", "x=1&&flag&cht=qr&chs=9x9&chl=a&chof=gif", 9, 9, EcLevel::L, 4, Charset::Utf8, "a"},
        {"escaped names", "%63ht=qr&chs=9x9&ch%6C=a+%2B", 9, 9, EcLevel::L, 4, Charset::Utf8, "a +"},
        {"keywords in any letter case", "cht=Qr&chs=9X8&chld=q|2&choe=utf-8&chl=a", 9, 8, EcLevel::Q, 2, Charset::Utf8, "a"},
        {"bytes kept raw", "cht=qr&chs=9x9&chl=%00%FF%0D%0A", 9, 9, EcLevel::L, 4, Charset::Utf8, std::string("\0\xFF\r\n", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const chartd::ChartQuery query = chartd::parseChartQuery(c.query);
        EXPECT_EQ(query.width, c.width);
        EXPECT_EQ(query.height, c.height);
        EXPECT_EQ(query.level, c.level);
        EXPECT_EQ(query.margin, c.margin);
        EXPECT_EQ(query.charset, c.charset);
        EXPECT_EQ(query.text, c.text);
    }
}

TEST(ChartQuery, EmptyTextOnlyWhenTheOptionAllowsIt)
{
    struct Case {
        const char* name;
        std::string query;
        bool acceptEmptyText;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"empty chl, service rules", "cht=qr&chs=9x9&chl=", false, false},
        {"empty chl, relaxed", "cht=qr&chs=9x9&chl=", true, true},
        {"missing chl, relaxed", "cht=qr&chs=9x9", true, false},
        {"other limits stay, relaxed", "cht=qr&chs=1001x9&chl=", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chartd::ChartQueryOptions options;
        options.acceptEmptyText = c.acceptEmptyText;
        if (c.accepted)
            EXPECT_EQ(chartd::parseChartQuery(c.query, options).text, "");
        else
            EXPECT_THROW(chartd::parseChartQuery(c.query, options), chartd::BadRequest);
    }
    // What an empty text becomes: the smallest symbol, holding nothing.
    EXPECT_EQ(chartd::encodeQr("", Charset::Utf8, EcLevel::H).version(), 1);
}

TEST(ChartQuery, FormDecodingSplitsAndUnescapes)
{
    const std::vector<chartd::FormField> fields = chartd::decodeForm("a=1&&b&c=x=y&%41%62=%2b+&=v");
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].name, "a");
    EXPECT_EQ(fields[0].value, "1");
    EXPECT_EQ(fields[1].name, "b");
    EXPECT_EQ(fields[1].value, "");
    EXPECT_EQ(fields[2].name, "c");
    EXPECT_EQ(fields[2].value, "x=y");
    EXPECT_EQ(fields[3].name, "Ab");
    EXPECT_EQ(fields[3].value, "+ ");
    EXPECT_EQ(fields[4].name, "");
    EXPECT_EQ(fields[4].value, "v");

    for (const char* bad : {"a=%", "a=%4", "a=%4g", "%zz=1", "a=%%41"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(chartd::decodeForm(bad), chartd::BadRequest);
    }
}

TEST(ChartQuery, FormatAndColoursWithTheirDefaults)
{
    using chartd::ChartFormat;
    using chartd::Rgba;
    struct Case {
        const char* name;
        std::string options;
        ChartFormat format;
        Rgba background;
        Rgba modules;
    };
    const Rgba white{255, 255, 255, 255};
    const Rgba black{0, 0, 0, 255};
    const std::vector<Case> cases = {
        {"none named", "", ChartFormat::Png, white, black},
        {"empty chof", "&chof=", ChartFormat::Png, white, black},
        {"gif in capitals", "&chof=GIF", ChartFormat::Gif, white, black},
        {"svg", "&chof=svg", ChartFormat::Svg, white, black},
        {"validate", "&chof=Validate", ChartFormat::Validate, white, black},
        {"background", "&chf=bg,s,fff8e1", ChartFormat::Png, {0xFF, 0xF8, 0xE1, 255}, black},
        {"transparent background", "&chf=bg,s,FFFFFF00", ChartFormat::Png, {255, 255, 255, 0}, black},
        {"modules", "&chco=1A237E", ChartFormat::Png, white, {0x1A, 0x23, 0x7E, 255}},
        {"first of repeated", "&chco=102030&chco=FFFFFF&chof=svg&chof=bmp", ChartFormat::Svg, white,
         {0x10, 0x20, 0x30, 255}},
        {"transparent background in gif", "&chof=gif&chf=bg,s,00000000", ChartFormat::Gif, {0, 0, 0, 0}, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const chartd::ChartQuery query = chartd::parseChartQuery("cht=qr&chs=9x9&chl=a" + c.options);
        EXPECT_EQ(query.format, c.format);
        EXPECT_EQ(query.colours.background, c.background);
        EXPECT_EQ(query.colours.modules, c.modules);
    }
}

TEST(ChartQuery, CheckListsEveryProblemInParameterOrderAndThrowsTheFirst)
{
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> problems;  // the start of each
    };
    const std::vector<Case> cases = {
        {"good", "cht=qr&chs=9x9&chl=a&chof=gif&chco=333333", {}},
        {"nothing", "", {"missing parameter cht", "missing parameter chs", "missing or empty parameter chl"}},
        {"every parameter wrong",
         "chl=&chco=12&chf=red&chof=bmp&choe=UTF-16&chld=X&chs=0x0&cht=pie",
         {"cht must be qr", "chs must be WIDTHxHEIGHT", "chld must start with", "choe must be",
          "missing or empty parameter chl", "chof must be png, gif, jpeg, svg, eps or validate", "chf must be bg,s,RRGGBB",
          "chco must be RRGGBB"}},
        {"colours judged together once both are read", "cht=qr&chs=9x9&chl=a&chf=bg,s,000000&chco=FFFFFF",
         {"chco=FFFFFF on chf=bg,s,000000: the modules must be darker"}},
        {"colours not judged when one is malformed", "cht=qr&chs=9x9&chl=a&chf=bg,s,000000&chco=FFF",
         {"chco must be RRGGBB"}},
        {"gif refuses partial transparency", "cht=qr&chs=9x9&chl=a&chof=gif&chf=bg,s,FFFFFF80",
         {"chof=gif has no partial transparency"}},
        {"png takes it", "cht=qr&chs=9x9&chl=a&chf=bg,s,FFFFFF80", {}},
        {"malformed escape first, the rest still read", "cht=qr&x=%zz&chs=9x9&chof=validate",
         {"malformed percent-escape", "missing or empty parameter chl"}},
        {"other fill kinds", "cht=qr&chs=9x9&chl=a&chf=c,s,FFFFFF", {"chf must be bg,s,RRGGBB"}},
        {"gradient fill", "cht=qr&chs=9x9&chl=a&chf=bg,lg,0,FFFFFF,0,000000,1", {"chf must be bg,s,RRGGBB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const chartd::ChartQueryCheck check = chartd::checkChartQuery(c.query);
        ASSERT_EQ(check.problems.size(), c.problems.size());
        for (std::size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_EQ(check.problems[i].rfind(c.problems[i], 0), 0u) << check.problems[i];
        if (c.problems.empty()) {
            EXPECT_NO_THROW(chartd::parseChartQuery(c.query));
        } else {
            try {
                chartd::parseChartQuery(c.query);
                ADD_FAILURE() << "accepted";
            } catch (const chartd::BadRequest& error) {
                EXPECT_EQ(error.what(), check.problems.front());
            }
        }
    }
    EXPECT_EQ(chartd::checkChartQuery("x=%zz&chof=validate").query.format, chartd::ChartFormat::Validate)
        << "a malformed field elsewhere leaves chof readable";
}

TEST(ChartQuery, PercentEncodingRoundTripsEveryByte)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    const std::string encoded = chartd::percentEncode(bytes);
    EXPECT_EQ(encoded.find_first_of("&=+% \r\n"), encoded.find('%')) << "only escapes carry %";
    const std::vector<chartd::FormField> fields = chartd::decodeForm("chl=" + encoded + "&x=1");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].value, bytes);
    EXPECT_EQ(chartd::percentEncode("a-b.c_d~e f"), "a-b.c_d~e%20f");
}

}  // namespace
