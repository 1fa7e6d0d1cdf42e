// The other QR code APIs' parameters said as the chart request: each translation alone.
#include "chartd/api/BadRequest.h"
#include "chartd/api/OtherApis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using chartd::BadRequest;
using chartd::TranslatedRequest;

using Translate = TranslatedRequest (*)(std::string_view);

struct Translation {
    const char* name;
    std::string query;
    std::string chart;  // the /chart parameters expected
    bool base64 = false;
};

struct Refusal {
    const char* name;
    std::string query;
    std::string reason;  // part of the reason
};

void expectTranslations(Translate translate, const std::vector<Translation>& cases)
{
    for (const Translation& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TranslatedRequest request = translate(c.query);
            EXPECT_EQ(request.chartParameters, c.chart);
            EXPECT_EQ(request.base64DataUrl, c.base64);
        } catch (const BadRequest& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
    }
}

void expectRefusals(Translate translate, const std::vector<Refusal>& cases)
{
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            translate(c.query);
            ADD_FAILURE() << "accepted";
        } catch (const BadRequest& error) {
            const std::string reason = error.what();
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos);
        }
    }
}

TEST(GoqrRequest, EveryParameterWithItsDefaultsAndForms)
{
    const std::string base = "cht=qr&chs=200x200&chld=L%7C0&chma=1&choe=UTF-8&chof=png";
    expectTranslations(chartd::translateGoqrRequest, {
        {"defaults", "data=hello", base + "&chl=hello"},
        {"size", "data=a&size=150x300", "cht=qr&chs=150x300&chld=L%7C0&chma=1&choe=UTF-8&chof=png&chl=a"},
        {"size with a capital X and one number", "data=a&size=10X1000", "cht=qr&chs=10x1000&chld=L%7C0&chma=1&choe=UTF-8&chof=png&chl=a"},
        {"square size as one number", "data=a&size=300", "cht=qr&chs=300x300&chld=L%7C0&chma=1&choe=UTF-8&chof=png&chl=a"},
        {"ecc in any case", "data=a&ecc=h", "cht=qr&chs=200x200&chld=H%7C0&chma=1&choe=UTF-8&chof=png&chl=a"},
        {"quiet zone and margin", "data=a&qzone=4&margin=0", "cht=qr&chs=200x200&chld=L%7C4&choe=UTF-8&chof=png&chl=a"},
        {"largest margin and quiet zone", "data=a&qzone=100&margin=50", "cht=qr&chs=200x200&chld=L%7C100&chma=50&choe=UTF-8&chof=png&chl=a"},
        {"colours as decimal r-g-b", "data=a&color=0-0-255&bgcolor=255-255-0",
         base + "&chco=0000FF&chf=bg%2Cs%2CFFFF00&chl=a"},
        {"colours as RRGGBB and RGB", "data=a&color=00aa00&bgcolor=fff", base + "&chco=00AA00&chf=bg%2Cs%2CFFFFFF&chl=a"},
        {"default colours spelt out", "data=a&color=000000&bgcolor=255-255-255", base + "&chl=a"},
        {"jpg", "data=a&format=jpg", "cht=qr&chs=200x200&chld=L%7C0&chma=1&choe=UTF-8&chof=jpg&chl=a"},
        {"JPEG in capitals", "data=a&format=JPEG", "cht=qr&chs=200x200&chld=L%7C0&chma=1&choe=UTF-8&chof=jpeg&chl=a"},
        {"gif", "data=a&format=gif", "cht=qr&chs=200x200&chld=L%7C0&chma=1&choe=UTF-8&chof=gif&chl=a"},
        {"svg draws no pixel margin", "data=a&format=svg&margin=20", "cht=qr&chs=200x200&chld=L%7C0&choe=UTF-8&chof=svg&chl=a"},
        {"eps draws no pixel margin", "data=a&format=eps", "cht=qr&chs=200x200&chld=L%7C0&choe=UTF-8&chof=eps&chl=a"},
        {"ISO-8859-1 target", "data=%C3%A9t%C3%A9&charset-target=iso-8859-1",
         "cht=qr&chs=200x200&chld=L%7C0&chma=1&choe=ISO-8859-1&chof=png&chl=%C3%A9t%C3%A9"},
        {"ISO-8859-1 source read into UTF-8", "data=%E9t%E9&charset-source=ISO-8859-1",
         base + "&chl=%C3%A9t%C3%A9"},
        {"the text's bytes kept", "data=a%26b%3Dc+d%00", base + "&chl=a%26b%3Dc%20d%00"},
        {"first of repeated counts (the query before a POST body)", "data=one&size=100x100&data=two&size=300x300",
         "cht=qr&chs=100x100&chld=L%7C0&chma=1&choe=UTF-8&chof=png&chl=one"},
        {"unknown parameters ignored", "data=a&chl=b&cht=pie", base + "&chl=a"},
    });
}

TEST(GoqrRequest, RefusesWithAReasonNamingTheParameter)
{
    expectRefusals(chartd::translateGoqrRequest, {
        {"no data", "size=100x100", "missing or empty parameter data"},
        {"empty data", "data=", "missing or empty parameter data"},
        {"size below 10", "data=a&size=9x100", "size must be WIDTHxHEIGHT, each a whole number of pixels from 10 to 1000"},
        {"size over 1000", "data=a&size=100x1001", "size must be WIDTHxHEIGHT"},
        {"size not a number", "data=a&size=big", "size must be WIDTHxHEIGHT"},
        {"ecc", "data=a&ecc=X", "ecc must be the error-correction level L, M, Q or H"},
        {"margin over 50", "data=a&margin=51", "margin must be a whole number of pixels from 0 to 50"},
        {"negative margin", "data=a&margin=-1", "margin must be a whole number of pixels"},
        {"qzone over 100", "data=a&qzone=101", "qzone must be a whole number of modules from 0 to 100"},
        {"format", "data=a&format=bmp", "format must be png, gif, jpeg, jpg, svg or eps"},
        {"charset-source", "data=a&charset-source=Shift_JIS", "charset-source must be UTF-8 or ISO-8859-1"},
        {"charset-target", "data=a&charset-target=UTF-16", "charset-target must be UTF-8 or ISO-8859-1"},
        {"colour channel over 255", "data=a&color=256-0-0", "color must be a colour as RRGGBB or RGB"},
        {"colour with two channels", "data=a&bgcolor=255-255", "bgcolor must be a colour"},
        {"colour with a name", "data=a&color=red", "color must be a colour"},
        {"colours too alike", "data=a&color=777777&bgcolor=888888", "color=777777 on bgcolor=888888 has a contrast ratio"},
        {"light modules on dark", "data=a&color=fff&bgcolor=000", "color=FFFFFF on bgcolor=000000: the modules must be darker"},
        {"malformed escape", "data=a%zz", "malformed percent-escape"},
    });
}

TEST(QuickChartRequest, EveryParameterWithItsDefaultsAndForms)
{
    const std::string base = "cht=qr&chs=150x150&chld=M%7C4&choe=UTF-8&chof=png";
    expectTranslations(chartd::translateQuickChartRequest, {
        {"defaults", "text=hello", base + "&chl=hello"},
        {"size, margin and level", "text=a&size=300&margin=1&ecLevel=q",
         "cht=qr&chs=300x300&chld=Q%7C1&choe=UTF-8&chof=png&chl=a"},
        {"no margin", "text=a&margin=0", "cht=qr&chs=150x150&chld=M%7C0&choe=UTF-8&chof=png&chl=a"},
        {"colours with and without #", "text=a&dark=%23003300&light=ffeeff",
         base + "&chco=003300&chf=bg%2Cs%2CFFEEFF&chl=a"},
        {"short colours", "text=a&dark=%23006&light=FFF", base + "&chco=000066&chf=bg%2Cs%2CFFFFFF&chl=a"},
        {"colour with alpha", "text=a&light=ffffff00", base + "&chco=000000&chf=bg%2Cs%2CFFFFFF00&chl=a"},
        {"svg", "text=a&format=SVG", "cht=qr&chs=150x150&chld=M%7C4&choe=UTF-8&chof=svg&chl=a"},
        {"base64", "text=a&format=base64", base + "&chl=a", true},
        {"centre image sizes and caption fonts without their image or caption",
         "text=a&centerImageSizeRatio=0.5&centerImageWidth=40&captionFontSize=20&caption=", base + "&chl=a"},
    });
}

TEST(QuickChartRequest, RefusesWithAReasonNamingTheParameter)
{
    expectRefusals(chartd::translateQuickChartRequest, {
        {"no text", "size=100", "missing or empty parameter text"},
        {"size 0", "text=a&size=0", "size must be a whole number of pixels from 1 to 1000"},
        {"size over 1000", "text=a&size=2000", "size must be a whole number of pixels from 1 to 1000"},
        {"margin over 100", "text=a&margin=101", "margin must be a whole number of modules from 0 to 100"},
        {"level", "text=a&ecLevel=high", "ecLevel must be the error-correction level L, M, Q or H"},
        {"dark", "text=a&dark=black", "dark must be a hexadecimal colour"},
        {"light", "text=a&light=%23ff", "light must be a hexadecimal colour"},
        {"format", "text=a&format=jpg", "format must be png, svg or base64"},
        {"centre image from another host", "text=a&centerImageUrl=https%3A%2F%2Fexample.com%2Flogo.png",
         "centerImageUrl is not supported: this service never fetches anything from another host"},
        {"caption", "text=a&caption=Scan+me", "caption is not supported"},
        {"colours too alike", "text=a&dark=888&light=999", "dark=888888 on light=999999 has a contrast ratio"},
    });
}

TEST(QuickChartRequest, Base64AnswerIsTheDataUrlOfThePng)
{
    const chartd::RenderedChart png = chartd::withEntityTag(std::string("\x89PNG\r\n\x1a\n\x00\xff", 10));
    const chartd::RenderedChart url = chartd::asBase64DataUrl(png);
    EXPECT_EQ(url.body, "data:image/png;base64,iVBORw0KGgoA/w==");
    EXPECT_STREQ(url.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(url.etag, chartd::entityTag(url.body));
    struct Case {
        std::string bytes;
        std::string base64;
    };
    for (const Case& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}}) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(chartd::asBase64DataUrl(chartd::withEntityTag(c.bytes)).body, "data:image/png;base64," + c.base64);
    }
}

}  // namespace
