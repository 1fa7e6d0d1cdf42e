#include "ServiceRefusal.h"

#include "AsciiCase.h"
#include "ChartClient.h"
#include "Utf8.h"

#include <string_view>

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// Whether a Content-Type value names plain text in a character set read as UTF-8.
bool isPlainUtf8Text(std::string_view contentType)
{
    const auto semicolon = contentType.find(';');
    if (!textutil::equalsIgnoringAsciiCase(trimmed(contentType.substr(0, semicolon)), "text/plain"))
        return false;
    std::string_view parameters = semicolon == std::string_view::npos ? std::string_view{}
                                                                         : contentType.substr(semicolon + 1);
    while (!parameters.empty()) {
        const auto end = parameters.find(';');
        const std::string_view parameter = trimmed(parameters.substr(0, end));
        parameters = end == std::string_view::npos ? std::string_view{} : parameters.substr(end + 1);
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos
            || !textutil::equalsIgnoringAsciiCase(trimmed(parameter.substr(0, equals)), "charset"))
            continue;
        const std::string_view charset = unquoted(trimmed(parameter.substr(equals + 1)));
        return textutil::equalsIgnoringAsciiCase(charset, "utf-8")
            || textutil::equalsIgnoringAsciiCase(charset, "us-ascii");
    }
    return true;
}

// Whether text is well-formed UTF-8 without control characters (C0, DEL, C1) or line or
// paragraph separators, and holds more than spaces.
bool isOnePrintableLine(std::string_view text)
{
    if (!textutil::isValidUtf8(text) || trimmed(text).empty())
        return false;
    for (std::size_t at = 0; at < text.size();) {
        const textutil::Utf8Step step = textutil::readUtf8(text, at);
        const char32_t c = step.value;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return false;
        at += step.length;
    }
    return true;
}

}  // namespace

std::optional<std::string> ServiceRefusalMessage(const DownloadedResponse& response,
                                                 std::span<const std::uint8_t> body)
{
    if (response.status < 400 || !isPlainUtf8Text(response.contentType))
        return std::nullopt;
    std::string_view reason(reinterpret_cast<const char*>(body.data()), body.size());
    if (reason.ends_with("\r\n"))
        reason.remove_suffix(2);
    else if (reason.ends_with('\n'))
        reason.remove_suffix(1);
    if (reason.size() > kMaxRefusalReasonBytes || !isOnePrintableLine(reason))
        return std::nullopt;
    return "The chart service refused the request: " + std::string(reason);
}
