#include "BadRequest.h"
#include "ChartQuery.h"
#include "FormDecoding.h"
#include "QrEncoder.h"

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

}  // namespace
