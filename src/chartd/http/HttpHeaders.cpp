#include "chartd/http/HttpHeaders.h"

#include "AsciiCase.h"

#include <charconv>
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

}  // namespace chartd
