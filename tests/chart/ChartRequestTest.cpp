#include "ChartRequest.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr const char* kBase = "http://chart.example";

struct UrlCase {
    const char* name;
    std::uint16_t width = 150;
    std::uint16_t height = 150;
    std::uint8_t level = 0;
    std::u16string margin = u"1";
    std::u16string encoding = u"UTF-8";
    std::u16string text = u"hello";
    std::string query;  // everything after the base
};

TEST(BuildChartUrl, ComposesTheRequestAsTheTableSays)
{
    const UrlCase cases[] = {
        {"starting values", 150, 150, 0, u"1", u"UTF-8", u"hello",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=hello"},
        {"space and ampersand", 150, 150, 0, u"1", u"UTF-8", u"a b&c",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=a+b%26c"},
        {"line break", 150, 150, 0, u"1", u"UTF-8", u"x\r\ny",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=x%0D%0Ay"},
        {"e acute as UTF-8", 150, 150, 0, u"1", u"UTF-8", u"\u00e9",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=%C3%A9"},
        {"CJK ideograph as UTF-8", 150, 150, 0, u"1", u"Shift_JIS", u"\u4e2d",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=Shift_JIS&chl=%E4%B8%AD"},
        {"emoji from a surrogate pair", 150, 150, 0, u"1", u"UTF-8", u"\U0001F600",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=%F0%9F%98%80"},
        {"the ten unchanged marks", 150, 150, 0, u"1", u"UTF-8", u"*@._-$!'()",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=*@._-$!'()"},
        {"other punctuation", 150, 150, 0, u"1", u"UTF-8", u"&=?/:#%+,;|~[]^\"<>`{}\\",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8"
         "&chl=%26%3D%3F%2F%3A%23%25%2B%2C%3B%7C%7E%5B%5D%5E%22%3C%3E%60%7B%7D%5C"},
        {"control and delete", 150, 150, 0, u"1", u"UTF-8", u"\t\x7f",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=%09%7F"},
        {"empty text", 150, 150, 0, u"1", u"UTF-8", u"",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl="},
        {"empty margin", 150, 150, 0, u"", u"UTF-8", u"hello",
         "/chart?chs=150x150&cht=qr&chld=L|&choe=UTF-8&chl=hello"},
        {"empty encoding", 150, 150, 0, u"1", u"", u"hello",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=&chl=hello"},
        {"zero size", 0, 0, 0, u"1", u"UTF-8", u"hello",
         "/chart?chs=0x0&cht=qr&chld=L|1&choe=UTF-8&chl=hello"},
        {"largest size", 65535, 65535, 0, u"1", u"UTF-8", u"hello",
         "/chart?chs=65535x65535&cht=qr&chld=L|1&choe=UTF-8&chl=hello"},
        {"width and height in that order", 320, 200, 0, u"1", u"UTF-8", u"hello",
         "/chart?chs=320x200&cht=qr&chld=L|1&choe=UTF-8&chl=hello"},
        {"level M", 150, 150, 1, u"1", u"UTF-8", u"hello",
         "/chart?chs=150x150&cht=qr&chld=M|1&choe=UTF-8&chl=hello"},
        {"level Q", 150, 150, 2, u"1", u"UTF-8", u"hello",
         "/chart?chs=150x150&cht=qr&chld=Q|1&choe=UTF-8&chl=hello"},
        {"level H", 150, 150, 3, u"1", u"UTF-8", u"hello",
         "/chart?chs=150x150&cht=qr&chld=H|1&choe=UTF-8&chl=hello"},
        {"no level chosen sends L", 150, 150, 4, u"1", u"UTF-8", u"hello",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=hello"},
        {"level index 255 sends L", 150, 150, 255, u"1", u"UTF-8", u"hello",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=hello"},
        {"ISO-8859-1 unchanged", 150, 150, 0, u"4", u"ISO-8859-1", u"hello",
         "/chart?chs=150x150&cht=qr&chld=L|4&choe=ISO-8859-1&chl=hello"},
        {"pasted ampersand in the margin", 150, 150, 0, u"1&chs=9x9", u"UTF-8", u"hello",
         "/chart?chs=150x150&cht=qr&chld=L|1%26chs%3D9x9&choe=UTF-8&chl=hello"},
        {"pasted hash in the encoding", 150, 150, 0, u"1", u"UTF-8#x", u"hello",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8%23x&chl=hello"},
        {"text ends at a zero character", 150, 150, 0, u"1", u"UTF-8", std::u16string(u"ab\0cd", 5),
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=ab"},
        {"lone surrogate becomes the replacement character", 150, 150, 0, u"1", u"UTF-8", u"a\xD800",
         "/chart?chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=a%EF%BF%BD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildChartUrl(kBase, c.width, c.height, c.level, c.margin, c.encoding, c.text),
                  std::string(kBase) + c.query);
    }
}

TEST(PercentEncode, EveryByteIsKeptPlusOrTwoUpperCaseHexDigits)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string encoded;
    };
    const Case cases[] = {
        {"letters and digits", "AZaz09", "AZaz09"},
        {"space", " ", "+"},
        {"high bytes", "\x80\xe9\xff", "%80%E9%FF"},
        {"stops at the first zero byte", std::string("ab\0cd", 5), "ab"},
        {"zero byte first", std::string("\0ab", 3), ""},
        {"at most three times as long", "\x01\x02", "%01%02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PercentEncode(c.bytes), c.encoded);
    }
}

TEST(ChartServiceBase, ReplacedBaseIsUsedWithoutATrailingSlash)
{
    const std::string built = ChartServiceBase();
    EXPECT_EQ(built.rfind("http", 0), 0u) << built;
    SetChartServiceBase("http://127.0.0.1:9/");
    EXPECT_EQ(ChartServiceBase(), "http://127.0.0.1:9");
    SetChartServiceBase(built);
    EXPECT_EQ(ChartServiceBase(), built);
}

// GLYPHON_CHART_URL as the program applies it at start-up: the base address it leaves, and the
// warning it writes ("" for none).
struct OverrideCase {
    const char* name;
    const char* value;  // null: not set
    std::optional<std::string> base;  // nothing: the built-in base stays
    std::string warning;
};

TEST(ChartServiceBase, EnvironmentOverrideTakesHttpAddressesAndWarnsAboutOthers)
{
    const std::string kWarning = "glyphon: GLYPHON_CHART_URL is not an http or https address, ignored: ";
    const OverrideCase cases[] = {
        {"not set", nullptr, std::nullopt, ""},
        {"empty", "", std::nullopt, ""},
        {"http with a port", "http://127.0.0.1:18650", "http://127.0.0.1:18650", ""},
        {"https host name", "https://charts.example.org", "https://charts.example.org", ""},
        {"trailing slash dropped", "http://chart.example:8080/", "http://chart.example:8080", ""},
        {"several trailing slashes dropped", "http://chart.example//", "http://chart.example", ""},
        {"path kept", "https://proxy.example/qr/", "https://proxy.example/qr", ""},
        {"scheme in capitals", "HTTP://Chart.Example", "HTTP://Chart.Example", ""},
        {"IPv6 in brackets with a port", "http://[::1]:8650", "http://[::1]:8650", ""},
        {"highest port", "http://h:65535", "http://h:65535", ""},
        {"ftp", "ftp://chart.example", std::nullopt, kWarning + "ftp://chart.example\n"},
        {"no scheme", "127.0.0.1:8650", std::nullopt, kWarning + "127.0.0.1:8650\n"},
        {"garbage", "not an address", std::nullopt, kWarning + "not an address\n"},
        {"scheme only", "http://", std::nullopt, kWarning + "http://\n"},
        {"no host before the port", "http://:8650", std::nullopt, kWarning + "http://:8650\n"},
        {"port zero", "http://h:0", std::nullopt, kWarning + "http://h:0\n"},
        {"port too high", "http://h:65536", std::nullopt, kWarning + "http://h:65536\n"},
        {"empty port", "http://h:", std::nullopt, kWarning + "http://h:\n"},
        {"IPv6 without brackets", "http://::1:8650", std::nullopt, kWarning + "http://::1:8650\n"},
        {"user information", "http://me@h", std::nullopt, kWarning + "http://me@h\n"},
        {"query", "http://h/?a=1", std::nullopt, kWarning + "http://h/?a=1\n"},
        {"fragment", "http://h#x", std::nullopt, kWarning + "http://h#x\n"},
        {"space in the path", "http://h/a b", std::nullopt, kWarning + "http://h/a b\n"},
        {"line break stays on one warning line", "http://h\nx", std::nullopt, kWarning + "http://h\\x0Ax\n"},
        {"non-ASCII host escaped", "http://\xC3\xA9.example", std::nullopt,
         kWarning + "http://\\xC3\\xA9.example\n"},
    };
    const std::string built = ChartServiceBase();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetChartServiceBase(built);
        std::ostringstream warnings;
        ApplyChartServiceOverride(c.value, warnings);
        EXPECT_EQ(ChartServiceBase(), c.base.value_or(built));
        EXPECT_EQ(warnings.str(), c.warning);
    }
    SetChartServiceBase(built);
}

}  // namespace
