#include "chartd/api/OtherApis.h"

#include "AsciiCase.h"
#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartColours.h"
#include "chartd/api/ChartQuery.h"
#include "chartd/api/FormDecoding.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace chartd {
namespace {

using textutil::equalsIgnoringAsciiCase;

class Form {
public:
    explicit Form(std::string_view encoded) : m_fields(decodeForm(encoded)) {}

    const std::string* first(std::string_view name) const
    {
        for (const FormField& field : m_fields) {
            if (field.name == name)
                return &field.value;
        }
        return nullptr;
    }

    // The value as the caller wrote it, or fallback where it left it out or empty.
    std::string written(std::string_view name, std::string_view fallback) const
    {
        const std::string* value = first(name);
        return std::string(value && !value->empty() ? std::string_view(*value) : fallback);
    }

private:
    std::vector<FormField> m_fields;
};

// Decimal digits only, min .. max.
std::optional<int> wholeNumber(std::string_view digits, int min, int max)
{
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc{} || stop != end || value > unsigned(max) || int(value) < min)
        return std::nullopt;
    return int(value);
}

int numberParameter(const Form& form, const char* name, int fallback, int min, int max, const char* unit)
{
    const std::string* value = form.first(name);
    if (!value)
        return fallback;
    const std::optional<int> number = wholeNumber(*value, min, max);
    if (!number) {
        throw BadRequest(std::string(name) + " must be a whole number of " + unit + " from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return *number;
}

char levelParameter(const Form& form, const char* name, char fallback)
{
    const std::string* value = form.first(name);
    if (!value)
        return fallback;
    if (value->size() == 1) {
        const char level = char(textutil::toLowerAscii((*value)[0]) - 'a' + 'A');
        if (level == 'L' || level == 'M' || level == 'Q' || level == 'H')
            return level;
    }
    throw BadRequest(std::string(name) + " must be the error-correction level L, M, Q or H");
}

// RGB as RRGGBB: each digit doubled, as in CSS.
std::optional<Rgba> shortHexColour(std::string_view text)
{
    if (text.size() != 3)
        return std::nullopt;
    std::string doubled;
    for (const char c : text)
        doubled += {c, c};
    return parseHexColour(doubled);
}

// r-g-b, each 0 to 255 in decimal.
std::optional<Rgba> decimalColour(std::string_view text)
{
    int channels[3] = {};
    for (int k = 0; k < 3; ++k) {
        const std::size_t dash = k < 2 ? text.find('-') : text.size();
        if (dash == std::string_view::npos)
            return std::nullopt;
        const std::optional<int> value = wholeNumber(text.substr(0, dash), 0, 255);
        if (!value)
            return std::nullopt;
        channels[k] = *value;
        text.remove_prefix(k < 2 ? dash + 1 : dash);
    }
    return Rgba{std::uint8_t(channels[0]), std::uint8_t(channels[1]), std::uint8_t(channels[2]), 255};
}

std::string urlField(std::string_view name, std::string_view value)
{
    return std::string(name) + "=" + percentEncode(value);
}

// The /chart parameters for what both APIs ask: the symbol's parameters, colours and text.
struct Chart {
    int width = 0;
    int height = 0;
    char level = 'L';
    int quietZone = 0;
    int marginPixels = 0;
    const char* charset = "UTF-8";
    const char* format = "png";
    ChartColours colours;
    std::string text;

    std::string parameters() const
    {
        std::string out = "cht=qr&chs=" + std::to_string(width) + "x" + std::to_string(height) + "&chld=" + level +
                          "%7C" + std::to_string(quietZone);
        if (marginPixels != 0)
            out += "&chma=" + std::to_string(marginPixels);
        out += "&choe=";
        out += charset;
        out += "&chof=";
        out += format;
        if (!colours.isDefault()) {
            out += "&chco=" + hexColour(colours.modules);
            out += "&chf=" + percentEncode("bg,s," + hexColour(colours.background));
        }
        out += "&" + urlField("chl", text);
        return out;
    }
};

// ISO-8859-1 bytes as UTF-8: each byte is the code point of the same value.
std::string latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | b >> 6);
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

const char* goqrCharset(const Form& form, const char* name)
{
    const std::string* value = form.first(name);
    if (!value || value->empty() || equalsIgnoringAsciiCase(*value, "UTF-8"))
        return "UTF-8";
    if (equalsIgnoringAsciiCase(*value, "ISO-8859-1"))
        return "ISO-8859-1";
    throw BadRequest(std::string(name) + " must be UTF-8 or ISO-8859-1");
}

Rgba goqrColour(const Form& form, const char* name, Rgba fallback)
{
    const std::string* value = form.first(name);
    if (!value)
        return fallback;
    std::optional<Rgba> colour;
    if (value->size() == 6 && value->find('-') == std::string::npos)
        colour = parseHexColour(*value);
    else if (value->size() == 3)
        colour = shortHexColour(*value);
    else
        colour = decimalColour(*value);
    if (!colour) {
        throw BadRequest(std::string(name) +
                         " must be a colour as RRGGBB or RGB (hexadecimal) or r-g-b (decimal, each 0 to 255)");
    }
    return *colour;
}

void readGoqrSize(const Form& form, Chart& chart)
{
    chart.width = chart.height = 200;
    const std::string* value = form.first("size");
    if (!value)
        return;
    const std::size_t x = value->find_first_of("xX");
    std::optional<int> width;
    std::optional<int> height;
    if (x == std::string::npos) {
        width = height = wholeNumber(*value, 10, kMaxChartSide);
    } else {
        width = wholeNumber(std::string_view(*value).substr(0, x), 10, kMaxChartSide);
        height = wholeNumber(std::string_view(*value).substr(x + 1), 10, kMaxChartSide);
    }
    if (!width || !height)
        throw BadRequest("size must be WIDTHxHEIGHT, each a whole number of pixels from 10 to 1000");
    chart.width = *width;
    chart.height = *height;
}

const char* goqrFormat(const Form& form)
{
    const std::string* value = form.first("format");
    if (!value || value->empty() || equalsIgnoringAsciiCase(*value, "png"))
        return "png";
    for (const char* format : {"gif", "jpeg", "jpg", "svg", "eps"}) {
        if (equalsIgnoringAsciiCase(*value, format))
            return format;
    }
    throw BadRequest("format must be png, gif, jpeg, jpg, svg or eps");
}

std::optional<Rgba> quickChartColour(std::string_view text)
{
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() == 3)
        return shortHexColour(text);
    return parseHexColour(text);
}

Rgba quickChartColourParameter(const Form& form, const char* name, Rgba fallback)
{
    const std::string* value = form.first(name);
    if (!value)
        return fallback;
    const std::optional<Rgba> colour = quickChartColour(*value);
    if (!colour)
        throw BadRequest(std::string(name) + " must be a hexadecimal colour: RRGGBB, RGB or RRGGBBAA, # allowed before");
    return *colour;
}

// goQR.me's words for the chart's refusals: its parameters with the values the caller wrote, or
// the defaults that service documents.
struct GoqrWording {
    std::string size;
    std::string ecc;
    std::string qzone;
    std::string margin;
    bool marginDrawn;  // not in svg and eps
    std::string charsetTarget;
    std::string color;
    std::string bgcolor;

    GoqrWording(const Form& form, bool drawsMargin)
        : size(form.written("size", "200x200")),
          ecc(form.written("ecc", "L")),
          qzone(form.written("qzone", "0")),
          margin(form.written("margin", "1")),
          marginDrawn(drawsMargin),
          charsetTarget(form.written("charset-target", "UTF-8")),
          color(form.written("color", "0-0-0")),
          bgcolor(form.written("bgcolor", "255-255-255"))
    {
    }

    std::string operator()(const SymbolDoesNotFit& facts) const
    {
        return doesNotFitReason(facts, "size=" + size,
                                marginDrawn ? "qzone=" + qzone + " and margin=" + margin : "qzone=" + qzone);
    }
    std::string operator()(const TextTooLong& facts) const { return tooLongReason(facts, "data", "ecc=" + ecc); }
    std::string operator()(const UnwritableCharacter& facts) const
    {
        std::string reason = unwritableReason(facts, "charset-target=" + charsetTarget);
        if (facts.readAsWindows1252) {
            reason += " (the bytes of data were not UTF-8, so they were read as Windows-1252; send UTF-8, or "
                      "Latin-1 with charset-source=ISO-8859-1)";
        }
        return reason;
    }
    std::string operator()(const UnreadableColours& facts) const
    {
        return unreadableReason(facts, "color=" + color, "bgcolor=" + bgcolor);
    }
};

// QuickChart's words for the chart's refusals, as goQR.me's above.
struct QuickChartWording {
    std::string size;
    std::string margin;
    std::string ecLevel;
    std::string dark;
    std::string light;

    explicit QuickChartWording(const Form& form)
        : size(form.written("size", "150")),
          margin(form.written("margin", "4")),
          ecLevel(form.written("ecLevel", "M")),
          dark(form.written("dark", "000000")),
          light(form.written("light", "ffffff"))
    {
    }

    std::string operator()(const SymbolDoesNotFit& facts) const
    {
        return doesNotFitReason(facts, "size=" + size, "margin=" + margin);
    }
    std::string operator()(const TextTooLong& facts) const { return tooLongReason(facts, "text", "ecLevel=" + ecLevel); }
    // The text always goes into the symbol as UTF-8, which writes every character.
    std::string operator()(const UnwritableCharacter& facts) const
    {
        return unwritableReason(facts, charsetName(facts.charset));
    }
    std::string operator()(const UnreadableColours& facts) const
    {
        return unreadableReason(facts, "dark=" + dark, "light=" + light);
    }
};

// Colours a reader could not tell apart are refused before anything is drawn, in the caller's words.
template <typename Wording>
void checkColours(const ChartColours& colours, const Wording& wording)
{
    if (colours.isDefault())
        return;
    if (const std::optional<UnreadableColours> unreadable = unreadableColours(colours))
        throw BadRequest(wording(*unreadable));
}

// A request's wording, as TranslatedRequest::reasonFor.
template <typename Wording>
std::function<std::string(const RefusalFacts&)> reasonsIn(Wording wording)
{
    return [wording = std::move(wording)](const RefusalFacts& facts) { return std::visit(wording, facts); };
}

}  // namespace

TranslatedRequest translateGoqrRequest(std::string_view formEncoded)
{
    const Form form(formEncoded);
    Chart chart;
    const std::string* data = form.first("data");
    if (!data || data->empty())
        throw BadRequest("missing or empty parameter data (the text to encode)");
    readGoqrSize(form, chart);
    const bool latin1Source = std::string_view(goqrCharset(form, "charset-source")) == "ISO-8859-1";
    chart.text = latin1Source ? latin1ToUtf8(*data) : *data;
    chart.charset = goqrCharset(form, "charset-target");
    chart.level = levelParameter(form, "ecc", 'L');
    chart.colours.modules = goqrColour(form, "color", Rgba{0, 0, 0, 255});
    chart.colours.background = goqrColour(form, "bgcolor", Rgba{255, 255, 255, 255});
    const int margin = numberParameter(form, "margin", 1, 0, 50, "pixels");
    chart.quietZone = numberParameter(form, "qzone", 0, 0, kMaxMargin, "modules");
    chart.format = goqrFormat(form);
    // The service sizes vector pictures in logical units and draws no pixel margin in them.
    const std::string_view format(chart.format);
    const bool vector = format == "svg" || format == "eps";
    chart.marginPixels = vector ? 0 : margin;
    const GoqrWording wording(form, !vector);
    checkColours(chart.colours, wording);
    return {chart.parameters(), false, reasonsIn(wording)};
}

TranslatedRequest translateQuickChartRequest(std::string_view formEncoded)
{
    const Form form(formEncoded);
    if (const std::string* url = form.first("centerImageUrl"); url && !url->empty()) {
        throw BadRequest("centerImageUrl is not supported: this service never fetches anything from another host; "
                         "leave it out and lay your image over the picture yourself");
    }
    if (const std::string* caption = form.first("caption"); caption && !caption->empty())
        throw BadRequest("caption is not supported: this service draws the QR symbol only, without text");
    Chart chart;
    const std::string* text = form.first("text");
    if (!text || text->empty())
        throw BadRequest("missing or empty parameter text (the text to encode)");
    chart.text = *text;
    chart.width = chart.height = numberParameter(form, "size", 150, 1, kMaxChartSide, "pixels");
    chart.quietZone = numberParameter(form, "margin", 4, 0, kMaxMargin, "modules");
    chart.level = levelParameter(form, "ecLevel", 'M');
    chart.colours.modules = quickChartColourParameter(form, "dark", Rgba{0, 0, 0, 255});
    chart.colours.background = quickChartColourParameter(form, "light", Rgba{255, 255, 255, 255});
    bool base64 = false;
    if (const std::string* format = form.first("format"); format && !format->empty()) {
        if (equalsIgnoringAsciiCase(*format, "svg"))
            chart.format = "svg";
        else if (equalsIgnoringAsciiCase(*format, "base64"))
            base64 = true;
        else if (!equalsIgnoringAsciiCase(*format, "png"))
            throw BadRequest("format must be png, svg or base64");
    }
    const QuickChartWording wording(form);
    checkColours(chart.colours, wording);
    return {chart.parameters(), base64, reasonsIn(wording)};
}

RenderedChart drawTranslatedRequest(const TranslatedRequest& request,
                                    const std::function<RenderedChart(std::string_view)>& drawChart)
{
    RenderedChart chart;
    try {
        chart = drawChart(request.chartParameters);
    } catch (const ChartRefusal& refusal) {
        throw BadRequest(request.reasonFor(refusal.facts()));
    }
    return request.base64DataUrl ? asBase64DataUrl(chart) : chart;
}

RenderedChart asBase64DataUrl(const RenderedChart& png)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:image/png;base64,";
    const std::string& bytes = png.body;
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1)
            group |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[group >> 18 & 63];
        out += kDigits[group >> 12 & 63];
        out += left > 1 ? kDigits[group >> 6 & 63] : '=';
        out += left > 2 ? kDigits[group & 63] : '=';
    }
    return withEntityTag(std::move(out), "text/plain; charset=utf-8");
}

}  // namespace chartd
