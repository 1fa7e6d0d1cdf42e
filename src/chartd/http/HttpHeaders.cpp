#include "chartd/http/HttpHeaders.h"

#include "AsciiCase.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace chartd {
namespace {

std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool ifNoneMatchNames(std::string_view ifNoneMatch, std::string_view etag)
{
    std::string_view list = ifNoneMatch;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view tag = trimSpacesAndTabs(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (tag.substr(0, 2) == "W/")
            tag.remove_prefix(2);
        if (tag == "*" || tag == etag)
            return true;
    }
    return false;
}

bool isFormContentType(std::string_view contentType)
{
    std::string_view type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.remove_suffix(1);
    return textutil::equalsIgnoringAsciiCase(type, "application/x-www-form-urlencoded");
}

BodyKind bodyKindOf(std::string_view contentType)
{
    if (isFormContentType(contentType))
        return BodyKind::Form;
    std::size_t semicolon = contentType.find(';');
    if (!textutil::equalsIgnoringAsciiCase(trimSpacesAndTabs(contentType.substr(0, semicolon)), "text/plain"))
        return BodyKind::Other;
    while (semicolon != std::string_view::npos) {
        std::string_view rest = contentType.substr(semicolon + 1);
        semicolon = rest.find(';');
        const std::string_view parameter = rest.substr(0, semicolon);
        contentType = rest;
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            !textutil::equalsIgnoringAsciiCase(trimSpacesAndTabs(parameter.substr(0, equals)), "charset"))
            continue;
        std::string_view value = trimSpacesAndTabs(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (!textutil::equalsIgnoringAsciiCase(value, "utf-8"))
            return BodyKind::OtherText;
    }
    return BodyKind::Utf8Text;
}

bool declaresMoreThan(std::string_view contentLength, std::uint64_t limit)
{
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(contentLength.data(), contentLength.data() + contentLength.size(), length);
    if (error == std::errc::result_out_of_range)
        return true;
    return error == std::errc{} && length > limit;
}

namespace {

// Whether the parameters of one Accept-Encoding entry (after its coding) leave it wanted: no q, or
// a q that is not zero.
bool wanted(std::string_view parameters)
{
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        const std::string_view parameter = trimSpacesAndTabs(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view{} : parameters.substr(semicolon + 1);
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=')
            continue;
        const std::string_view value = trimSpacesAndTabs(parameter.substr(2));
        return value.find_first_not_of("0.") != std::string_view::npos;
    }
    return true;
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding)
{
    std::optional<bool> gzip;
    bool any = false;
    while (!acceptEncoding.empty()) {
        const std::size_t comma = acceptEncoding.find(',');
        const std::string_view entry = acceptEncoding.substr(0, comma);
        acceptEncoding = comma == std::string_view::npos ? std::string_view{} : acceptEncoding.substr(comma + 1);
        const std::size_t semicolon = entry.find(';');
        const std::string_view coding = trimSpacesAndTabs(entry.substr(0, semicolon));
        const std::string_view parameters = semicolon == std::string_view::npos ? std::string_view{} : entry.substr(semicolon + 1);
        if (textutil::equalsIgnoringAsciiCase(coding, "gzip") || textutil::equalsIgnoringAsciiCase(coding, "x-gzip"))
            gzip = wanted(parameters);
        else if (coding == "*")
            any = wanted(parameters);
    }
    return gzip.value_or(any);
}

}  // namespace chartd
