#include "chartd/api/ChartQuery.h"

#include "AsciiCase.h"
#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartRefusal.h"
#include "chartd/api/FormDecoding.h"

#include <charconv>
#include <utility>
#include <optional>
#include <system_error>

namespace chartd {
namespace {

// Decimal digits only (leading zeros allowed, no sign or spaces), at most max.
std::optional<int> parseWholeNumber(std::string_view digits, int max)
{
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc{} || stop != end || value > unsigned(max))
        return std::nullopt;
    return int(value);
}

void readSize(const std::string& value, ChartQuery& query)
{
    const std::size_t x = value.find_first_of("xX");
    std::optional<int> width;
    std::optional<int> height;
    if (x != std::string::npos) {
        width = parseWholeNumber(std::string_view(value).substr(0, x), kMaxChartSide);
        height = parseWholeNumber(std::string_view(value).substr(x + 1), kMaxChartSide);
    }
    if (!width || !height || *width < 1 || *height < 1)
        throw BadRequest("chs must be WIDTHxHEIGHT, each a whole number of pixels from 1 to 1000");
    query.width = *width;
    query.height = *height;
}

void readLevelAndMargin(const std::string& value, ChartQuery& query)
{
    const std::size_t bar = value.find('|');
    const std::string_view level = std::string_view(value).substr(0, bar);
    if (level.empty() || textutil::equalsIgnoringAsciiCase(level, "L"))
        query.level = EcLevel::L;
    else if (textutil::equalsIgnoringAsciiCase(level, "M"))
        query.level = EcLevel::M;
    else if (textutil::equalsIgnoringAsciiCase(level, "Q"))
        query.level = EcLevel::Q;
    else if (textutil::equalsIgnoringAsciiCase(level, "H"))
        query.level = EcLevel::H;
    else
        throw BadRequest("chld must start with the error-correction level L, M, Q or H");
    if (bar == std::string::npos)
        return;
    const std::string_view margin = std::string_view(value).substr(bar + 1);
    if (margin.empty())
        return;
    const std::optional<int> modules = parseWholeNumber(margin, kMaxMargin);
    if (!modules)
        throw BadRequest("the margin in chld must be a whole number of modules from 0 to 100");
    query.margin = *modules;
}

void readMarginPixels(const std::string& value, ChartQuery& query)
{
    const std::optional<int> pixels = parseWholeNumber(value, kMaxMarginPixels);
    if (!pixels)
        throw BadRequest("chma must be a whole number of pixels from 0 to 100 (the margin around the quiet zone)");
    query.marginPixels = *pixels;
}

void readCharset(const std::string& value, ChartQuery& query)
{
    if (value.empty() || textutil::equalsIgnoringAsciiCase(value, "UTF-8"))
        query.charset = Charset::Utf8;
    else if (textutil::equalsIgnoringAsciiCase(value, "Shift_JIS"))
        query.charset = Charset::ShiftJis;
    else if (textutil::equalsIgnoringAsciiCase(value, "ISO-8859-1"))
        query.charset = Charset::Latin1;
    else
        throw BadRequest("choe must be UTF-8, Shift_JIS or ISO-8859-1");
}

void readFormat(const std::string& value, ChartQuery& query)
{
    if (value.empty() || textutil::equalsIgnoringAsciiCase(value, "png"))
        query.format = ChartFormat::Png;
    else if (textutil::equalsIgnoringAsciiCase(value, "gif"))
        query.format = ChartFormat::Gif;
    else if (textutil::equalsIgnoringAsciiCase(value, "svg"))
        query.format = ChartFormat::Svg;
    else if (textutil::equalsIgnoringAsciiCase(value, "jpeg") || textutil::equalsIgnoringAsciiCase(value, "jpg"))
        query.format = ChartFormat::Jpeg;
    else if (textutil::equalsIgnoringAsciiCase(value, "eps"))
        query.format = ChartFormat::Eps;
    else if (textutil::equalsIgnoringAsciiCase(value, "validate"))
        query.format = ChartFormat::Validate;
    else
        throw BadRequest("chof must be png, gif, jpeg, svg, eps or validate");
}

void readBackground(const std::string& value, ChartQuery& query)
{
    constexpr std::string_view kSolidBackground = "bg,s,";
    const std::string_view fill(value);
    std::optional<Rgba> colour;
    if (fill.substr(0, kSolidBackground.size()) == kSolidBackground)
        colour = parseHexColour(fill.substr(kSolidBackground.size()));
    if (!colour)
        throw BadRequest("chf must be bg,s,RRGGBB or bg,s,RRGGBBAA (a solid background, hexadecimal)");
    query.colours.background = *colour;
}

void readModuleColour(const std::string& value, ChartQuery& query)
{
    const std::optional<Rgba> colour = parseHexColour(value);
    if (!colour)
        throw BadRequest("chco must be RRGGBB or RRGGBBAA (the module colour, hexadecimal)");
    query.colours.modules = *colour;
}

void checkColoursTogether(const ChartQuery& query)
{
    if (const std::optional<UnreadableColours> unreadable = unreadableColours(query.colours))
        throw ChartRefusal(*unreadable);
    const auto partlyTransparent = [](Rgba c) { return c.alpha != 0 && c.alpha != 255; };
    if (query.format == ChartFormat::Gif &&
        (partlyTransparent(query.colours.background) || partlyTransparent(query.colours.modules))) {
        throw BadRequest("chof=gif has no partial transparency: give chf and chco an alpha of 00 or FF, "
                         "or ask for png or svg");
    }
}

}  // namespace

std::string_view formatName(ChartFormat format)
{
    switch (format) {
    case ChartFormat::Png: return "png";
    case ChartFormat::Gif: return "gif";
    case ChartFormat::Svg: return "svg";
    case ChartFormat::Jpeg: return "jpeg";
    case ChartFormat::Eps: return "eps";
    case ChartFormat::Validate: return "validate";
    }
    return "png";
}

ChartQueryCheck checkChartQuery(std::string_view formEncoded, ChartQueryOptions options)
{
    ChartQueryCheck check;
    std::vector<FormField> fields;
    try {
        fields = decodeForm(formEncoded);
    } catch (const BadRequest&) {
        std::string malformed;
        fields = decodeFormSkippingMalformed(formEncoded, malformed);
        check.problems.push_back(std::move(malformed));
        check.badFields |= ChartQueryCheck::kEscape;
    }
    auto first = [&](std::string_view name) -> const std::string* {
        for (const FormField& field : fields) {
            if (field.name == name)
                return &field.value;
        }
        return nullptr;
    };
    ChartQuery& query = check.query;
    // Runs one parameter's reader; a refusal becomes a problem of the given fields.
    auto read = [&](unsigned badFields, auto&& reader) {
        try {
            reader();
        } catch (const BadRequest& error) {
            check.problems.emplace_back(error.what());
            check.badFields |= badFields;
        }
    };

    read(0, [&] {
        const std::string* type = first("cht");
        if (!type)
            throw BadRequest("missing parameter cht (the chart type, which must be qr)");
        if (!textutil::equalsIgnoringAsciiCase(*type, "qr"))
            throw BadRequest("cht must be qr: this service draws QR codes only");
    });
    read(ChartQueryCheck::kSize, [&] {
        const std::string* size = first("chs");
        if (!size)
            throw BadRequest("missing parameter chs (the picture size, WIDTHxHEIGHT in pixels)");
        readSize(*size, query);
    });
    if (const std::string* levelAndMargin = first("chld"))
        read(ChartQueryCheck::kLevelAndMargin, [&] { readLevelAndMargin(*levelAndMargin, query); });
    if (const std::string* marginPixels = first("chma"))
        read(ChartQueryCheck::kSize, [&] { readMarginPixels(*marginPixels, query); });
    if (const std::string* charset = first("choe"))
        read(ChartQueryCheck::kCharset, [&] { readCharset(*charset, query); });
    read(ChartQueryCheck::kText, [&] {
        const std::string* text = first("chl");
        if (!text || (text->empty() && !options.acceptEmptyText))
            throw BadRequest("missing or empty parameter chl (the text to encode)");
        query.text = *text;
    });
    if (const std::string* format = first("chof"))
        read(ChartQueryCheck::kFormat, [&] { readFormat(*format, query); });
    if (const std::string* background = first("chf"))
        read(ChartQueryCheck::kColours, [&] { readBackground(*background, query); });
    if (const std::string* modules = first("chco"))
        read(ChartQueryCheck::kColours, [&] { readModuleColour(*modules, query); });
    // Black on white needs no judging.
    if (!query.colours.isDefault() && check.ok(ChartQueryCheck::kColours | ChartQueryCheck::kFormat))
        read(ChartQueryCheck::kColours, [&] { checkColoursTogether(query); });
    return check;
}

ChartQuery parseChartQuery(std::string_view formEncoded, ChartQueryOptions options)
{
    ChartQueryCheck check = checkChartQuery(formEncoded, options);
    if (!check.problems.empty())
        throw BadRequest(check.problems.front());
    return std::move(check.query);
}

}  // namespace chartd
