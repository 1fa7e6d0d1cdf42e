#include "ChartQuery.h"

#include "AsciiCase.h"
#include "BadRequest.h"
#include "FormDecoding.h"

#include <charconv>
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
    const std::size_t x = value.find('x');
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
    if (level.empty() || level == "L")
        query.level = EcLevel::L;
    else if (level == "M")
        query.level = EcLevel::M;
    else if (level == "Q")
        query.level = EcLevel::Q;
    else if (level == "H")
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

}  // namespace

ChartQuery parseChartQuery(std::string_view formEncoded, ChartQueryOptions options)
{
    const std::vector<FormField> fields = decodeForm(formEncoded);
    auto first = [&](std::string_view name) -> const std::string* {
        for (const FormField& field : fields) {
            if (field.name == name)
                return &field.value;
        }
        return nullptr;
    };

    ChartQuery query;
    const std::string* type = first("cht");
    if (!type)
        throw BadRequest("missing parameter cht (the chart type, which must be qr)");
    if (*type != "qr")
        throw BadRequest("cht must be qr: this service draws QR codes only");
    const std::string* size = first("chs");
    if (!size)
        throw BadRequest("missing parameter chs (the picture size, WIDTHxHEIGHT in pixels)");
    readSize(*size, query);
    if (const std::string* levelAndMargin = first("chld"))
        readLevelAndMargin(*levelAndMargin, query);
    if (const std::string* charset = first("choe"))
        readCharset(*charset, query);
    const std::string* text = first("chl");
    if (!text || (text->empty() && !options.acceptEmptyText))
        throw BadRequest("missing or empty parameter chl (the text to encode)");
    query.text = *text;
    return query;
}

}  // namespace chartd
