// The other QR code APIs' parameters said as the chart request: each translation alone, and the
// chart's refusals said back in each API's words.
#include "chartd/api/BadRequest.h"
#include "chartd/api/OtherApis.h"
#include "chartd/api/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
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
        {"light modules on dark", "data=a&color=fff&bgcolor=000", "color=fff on bgcolor=000: the modules must be darker"},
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
        {"colours too alike", "text=a&dark=888&light=999", "dark=888 on light=999 has a contrast ratio"},
    });
}

// The first parameter of /chart that the reason names with a value ("chs="), or empty.
std::string chartParameterIn(std::string_view reason)
{
    for (const char* name : {"cht=", "chs=", "chl=", "chld=", "choe=", "chco=", "chf=", "chof=", "chma="}) {
        if (reason.find(name) != std::string_view::npos)
            return name;
    }
    return {};
}

TEST(OtherApiRefusals, TheChartsRefusalsNameTheCallersParametersAsWritten)
{
    using chartd::Charset;
    using chartd::EcLevel;
    using chartd::SymbolDoesNotFit;
    using chartd::TextTooLong;
    using chartd::UnwritableCharacter;
    struct Case {
        const char* name;
        Translate translate;
        std::string query;
        chartd::RefusalFacts facts;
        std::string reason;
    };
    const Translate goqr = chartd::translateGoqrRequest;
    const Translate quickChart = chartd::translateQuickChartRequest;
    const std::vector<Case> cases = {
        {"goqr symbol too big for the default size and margins", goqr, "data=a", SymbolDoesNotFit{200, 200, 223},
         "the QR symbol does not fit in size=200x200: with qzone=0 and margin=1 it needs 223x223 pixels at 1 pixel "
         "per module"},
        {"goqr size, quiet zone and margin as written", goqr, "data=a&size=020X25&qzone=04&margin=3",
         SymbolDoesNotFit{20, 25, 35},
         "the QR symbol does not fit in size=020X25: with qzone=04 and margin=3 it needs 35x35 pixels at 1 pixel per "
         "module"},
        {"goqr svg draws no margin", goqr, "data=a&size=20&qzone=2&margin=5&format=svg", SymbolDoesNotFit{20, 20, 25},
         "the QR symbol does not fit in size=20: with qzone=2 it needs 25x25 pixels at 1 pixel per module"},
        {"goqr eps draws no margin", goqr, "data=a&size=20&format=EPS", SymbolDoesNotFit{20, 20, 21},
         "the QR symbol does not fit in size=20: with qzone=0 it needs 21x21 pixels at 1 pixel per module"},
        {"goqr data too long at the default ecc", goqr, "data=a", TextTooLong{EcLevel::L, "2953 bytes of 8-bit data"},
         "data too long for any QR symbol at ecc=L (at most 2953 bytes of 8-bit data)"},
        {"goqr ecc as written", goqr, "data=a&ecc=q", TextTooLong{EcLevel::Q, "3993 digits"},
         "data too long for any QR symbol at ecc=q (at most 3993 digits)"},
        {"goqr character the target cannot write", goqr, "data=a&charset-target=ISO-8859-1",
         UnwritableCharacter{0x20AC, Charset::Latin1},
         "character U+20AC (€) cannot be written in charset-target=ISO-8859-1"},
        {"goqr data that was not UTF-8", goqr, "data=a&charset-target=iso-8859-1",
         UnwritableCharacter{0x20AC, Charset::Latin1, true},
         "character U+20AC (€) cannot be written in charset-target=iso-8859-1 (the bytes of data were not UTF-8, so "
         "they were read as Windows-1252; send UTF-8, or Latin-1 with charset-source=ISO-8859-1)"},
        {"quickchart symbol too big for the default size and margin", quickChart, "text=a",
         SymbolDoesNotFit{150, 150, 153},
         "the QR symbol does not fit in size=150: with margin=4 it needs 153x153 pixels at 1 pixel per module"},
        {"quickchart size and margin as written", quickChart, "text=a&size=030&margin=10", SymbolDoesNotFit{30, 30, 41},
         "the QR symbol does not fit in size=030: with margin=10 it needs 41x41 pixels at 1 pixel per module"},
        {"quickchart text too long at the default ecLevel", quickChart, "text=a",
         TextTooLong{EcLevel::M, "2331 bytes of 8-bit data"},
         "text too long for any QR symbol at ecLevel=M (at most 2331 bytes of 8-bit data)"},
        {"quickchart ecLevel as written", quickChart, "text=a&ecLevel=h", TextTooLong{EcLevel::H, "1852 characters of "
                                                                                                   "0-9, A-Z, space and $%*+-./:"},
         "text too long for any QR symbol at ecLevel=h (at most 1852 characters of 0-9, A-Z, space and $%*+-./:)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TranslatedRequest request = c.translate(c.query);
        ASSERT_TRUE(request.reasonFor);
        const std::string reason = request.reasonFor(c.facts);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(chartParameterIn(reason), "") << reason;
        EXPECT_NE(reason, chartd::chartReason(c.facts));
    }
}

TEST(OtherApiRefusals, UnreadableColoursAreNamedAsTheCallerWroteThem)
{
    struct Case {
        const char* name;
        Translate translate;
        std::string query;
        std::string reason;
    };
    const Translate goqr = chartd::translateGoqrRequest;
    const Translate quickChart = chartd::translateQuickChartRequest;
    const std::vector<Case> cases = {
        {"goqr decimal on short hexadecimal", goqr, "data=a&color=255-255-255&bgcolor=fff",
         "color=255-255-255 on bgcolor=fff: the modules must be darker than the background for readers to scan them"},
        {"goqr on the default background", goqr, "data=a&color=CCC",
         "color=CCC on bgcolor=255-255-255 has a contrast ratio of 1.60:1, below the 3:1 readers need"},
        {"goqr the default modules on a dark background", goqr, "data=a&bgcolor=0-0-64",
         "color=0-0-0 on bgcolor=0-0-64 has a contrast ratio of 1.07:1, below the 3:1 readers need"},
        {"quickchart with # on the default background", quickChart, "text=a&dark=%23ffffff",
         "dark=#ffffff on light=ffffff: the modules must be darker than the background for readers to scan them"},
        {"quickchart transparent modules", quickChart, "text=a&dark=00000000",
         "dark=00000000 makes the modules transparent: a reader sees no symbol"},
        {"quickchart the default modules on a dark background with alpha", quickChart, "text=a&light=%23333333F0",
         "dark=000000 on light=#333333F0 has a contrast ratio of 1.99:1, below the 3:1 readers need"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.translate(c.query);
            ADD_FAILURE() << "accepted";
        } catch (const BadRequest& error) {
            EXPECT_EQ(std::string(error.what()), c.reason);
            EXPECT_EQ(chartParameterIn(error.what()), "") << error.what();
        }
    }
}

TEST(OtherApiRefusals, DrawingSaysOnlyTheChartsRefusalsAgain)
{
    const auto draw = [](std::string_view parameters) {
        return chartd::withEntityTag(chartd::renderChartRequest(parameters), "image/png");
    };
    const TranslatedRequest tooSmall = chartd::translateQuickChartRequest("text=a&size=20");
    try {
        chartd::drawTranslatedRequest(tooSmall, draw);
        ADD_FAILURE() << "drawn";
    } catch (const BadRequest& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the QR symbol does not fit in size=20: with margin=4 it needs 29x29 pixels at 1 pixel per module");
    }
    // A refusal of any other kind is the chart source's own, and goes on as it is.
    const auto refuseFormat = [](std::string_view) -> chartd::RenderedChart {
        throw BadRequest("chof must be png, gif, jpeg, svg, eps or validate");
    };
    try {
        chartd::drawTranslatedRequest(tooSmall, refuseFormat);
        ADD_FAILURE() << "drawn";
    } catch (const BadRequest& error) {
        EXPECT_EQ(std::string(error.what()), "chof must be png, gif, jpeg, svg, eps or validate");
    }
    const chartd::RenderedChart png = chartd::drawTranslatedRequest(chartd::translateQuickChartRequest("text=a"), draw);
    EXPECT_EQ(png.body, chartd::renderChartRequest("cht=qr&chs=150x150&chld=M%7C4&chl=a"));
    const chartd::RenderedChart url =
        chartd::drawTranslatedRequest(chartd::translateQuickChartRequest("text=a&format=base64"), draw);
    EXPECT_EQ(url.body, chartd::asBase64DataUrl(png).body);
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
