#include "chartd/read/UploadForm.h"

#include "chartd/read/UploadRefused.h"

#include <cstddef>
#include <string>

namespace chartd {
namespace {

constexpr std::size_t kMaxBoundary = 70;
constexpr std::size_t kMaxParts = 32;
constexpr std::size_t kMaxPartHeaders = 8 * 1024;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of parameter `name` in a header value of the form `token; a=b; c="d"`; the first
// token itself is skipped. Quoted values end at the next quote (form-data sends no escapes).
std::optional<std::string_view> headerParameter(std::string_view value, std::string_view name)
{
    std::size_t at = value.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = value.substr(at + 1);
        std::size_t end = 0;
        std::size_t equals = rest.find('=');
        const std::size_t semicolon = rest.find(';');
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            at = semicolon == std::string_view::npos ? semicolon : at + 1 + semicolon;
            continue;
        }
        const std::string_view key = trimmed(rest.substr(0, equals));
        std::string_view after = rest.substr(equals + 1);
        while (!after.empty() && (after.front() == ' ' || after.front() == '\t'))
            after.remove_prefix(1);
        std::string_view parsed;
        if (!after.empty() && after.front() == '"') {
            const std::size_t close = after.find('"', 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            parsed = after.substr(1, close - 1);
            end = std::size_t(after.data() - value.data()) + close + 1;
        } else {
            const std::size_t stop = after.find(';');
            parsed = trimmed(after.substr(0, stop));
            end = stop == std::string_view::npos ? value.size() : std::size_t(after.data() - value.data()) + stop;
        }
        if (equalsIgnoringCase(key, name))
            return parsed;
        at = value.find(';', end);
    }
    return std::nullopt;
}

// The form field name of a part, from its headers (lines ending in CRLF).
std::string_view partName(std::string_view headers)
{
    while (!headers.empty()) {
        const std::size_t lineEnd = headers.find("\r\n");
        const std::string_view line = headers.substr(0, lineEnd);
        headers = lineEnd == std::string_view::npos ? std::string_view{} : headers.substr(lineEnd + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !equalsIgnoringCase(trimmed(line.substr(0, colon)), "content-disposition"))
            continue;
        const std::string_view value = trimmed(line.substr(colon + 1));
        const std::string_view type = trimmed(value.substr(0, value.find(';')));
        if (!equalsIgnoringCase(type, "form-data"))
            throw UploadRefused("malformed multipart body: a part's Content-Disposition is not form-data");
        const std::optional<std::string_view> name = headerParameter(value, "name");
        if (!name)
            throw UploadRefused("malformed multipart body: a part's Content-Disposition has no name");
        return *name;
    }
    throw UploadRefused("malformed multipart body: a part has no Content-Disposition header");
}

}  // namespace

std::string_view multipartBoundary(std::string_view contentType)
{
    const std::string_view type = trimmed(contentType.substr(0, contentType.find(';')));
    if (!equalsIgnoringCase(type, "multipart/form-data"))
        throw UploadRefused("the picture must be uploaded as multipart/form-data in the field file");
    const std::optional<std::string_view> boundary = headerParameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > kMaxBoundary)
        throw UploadRefused("multipart/form-data without a valid boundary (1 to 70 characters)");
    return *boundary;
}

UploadForm parseUploadForm(std::string_view body, std::string_view boundary)
{
    const std::string delimiter = "--" + std::string(boundary);
    // The first delimiter opens the body or follows a line break after a preamble.
    std::size_t at = 0;
    if (body.substr(0, delimiter.size()) != delimiter) {
        const std::size_t found = body.find("\r\n" + delimiter);
        if (found == std::string_view::npos)
            throw UploadRefused("malformed multipart body: no boundary delimiter found");
        at = found + 2;
    }
    const std::string nextDelimiter = "\r\n" + delimiter;
    UploadForm form;
    for (std::size_t parts = 0;; ++parts) {
        at += delimiter.size();
        if (body.substr(at, 2) == "--")
            return form;
        if (parts == kMaxParts)
            throw UploadRefused("malformed multipart body: more than 32 parts");
        // Transport padding may follow a delimiter before its line break.
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
            ++at;
        if (body.substr(at, 2) != "\r\n")
            throw UploadRefused("malformed multipart body: a boundary delimiter is not followed by a line break");
        at += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", at > 0 ? at - 2 : 0);
        if (headersEnd == std::string_view::npos || headersEnd + 2 < at)
            throw UploadRefused("malformed multipart body: a part's headers do not end in a blank line");
        if (headersEnd - (at - 2) > kMaxPartHeaders)
            throw UploadRefused("malformed multipart body: a part's headers are longer than 8192 bytes");
        const std::string_view headers = body.substr(at, headersEnd + 2 - at);
        const std::string_view name = partName(headers);
        const std::size_t contentStart = headersEnd + 4;
        const std::size_t contentEnd = body.find(nextDelimiter, contentStart);
        if (contentEnd == std::string_view::npos)
            throw UploadRefused("malformed multipart body: the closing boundary is missing");
        const std::string_view content = body.substr(contentStart, contentEnd - contentStart);
        if (name == "file" && !form.file)
            form.file = content;
        else if (name == "fileurl")
            form.hasFileUrl = true;
        else if (name == "outputformat" && !form.outputFormat)
            form.outputFormat = content;
        at = contentEnd + 2;
    }
}

}  // namespace chartd
