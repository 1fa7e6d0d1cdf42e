#include "ChartRequest.h"

#include <cstdio>
#include <mutex>
#include <ostream>
#include <utility>

#include "ChartServiceUrl.h"
#include "Utf8.h"

namespace {

bool isKept(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '*': case '@': case '.': case '_': case '-':
    case '$': case '!': case '\'': case '(': case ')':
        return true;
    default:
        return false;
    }
}

std::string withoutTrailingSlashes(std::string base)
{
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = isAsciiLetter(text[i]) ? char(text[i] | 0x20) : text[i];
        if (c != prefix[i])
            return false;
    }
    return true;
}

// A host name or IPv4 address: letters, digits, "-", "." and "_", not empty.
bool isNameHost(std::string_view host)
{
    if (host.empty())
        return false;
    for (const char c : host) {
        if (!isAsciiLetter(c) && !isDigit(c) && c != '-' && c != '.' && c != '_')
            return false;
    }
    return true;
}

// An IPv6 address in brackets: hexadecimal digits, ":" and "." (an IPv4 tail) between them.
bool isBracketHost(std::string_view host)
{
    if (host.size() < 4 || host.front() != '[' || host.back() != ']')
        return false;
    bool colon = false;
    for (const char c : host.substr(1, host.size() - 2)) {
        const bool hex = isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
        if (!hex && c != ':' && c != '.')
            return false;
        colon = colon || c == ':';
    }
    return colon;
}

bool isPort(std::string_view port)
{
    if (port.empty() || port.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : port) {
        if (!isDigit(c))
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool isAuthority(std::string_view authority)
{
    std::string_view host = authority;
    std::string_view port;
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!isPort(port))
            return false;
    }
    return isNameHost(host) || isBracketHost(host);
}

// Printable ASCII but space, "?" and "#": the request's own path and query are appended to it.
bool isPath(std::string_view path)
{
    for (const char c : path) {
        if (c <= ' ' || c > '~' || c == '?' || c == '#')
            return false;
    }
    return true;
}

std::string escapedForMessage(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

std::mutex g_baseMutex;
std::string g_base = withoutTrailingSlashes(GLYPHON_CHART_URL);

}  // namespace

std::string PercentEncode(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            break;
        if (isKept(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string BuildChartUrl(std::string_view base, std::uint16_t width, std::uint16_t height,
                          std::uint8_t levelIndex, std::u16string_view margin,
                          std::u16string_view encoding, std::u16string_view text)
{
    // No entry chosen in the level list: "L" is the service's own default.
    const std::string_view level = levelIndex < ECLevels.size() ? ECLevels[levelIndex] : ECLevels[0];

    std::string url(base);
    url += "/chart?chs=";
    url += std::to_string(width);
    url += 'x';
    url += std::to_string(height);
    url += "&cht=qr&chld=";
    url += level;
    url += '|';
    url += PercentEncode(textutil::utf16ToUtf8(margin));
    url += "&choe=";
    url += PercentEncode(textutil::utf16ToUtf8(encoding));
    url += "&chl=";
    url += PercentEncode(textutil::utf16ToUtf8(text));
    return url;
}

std::string ChartServiceBase()
{
    std::lock_guard lock(g_baseMutex);
    return g_base;
}

void SetChartServiceBase(std::string base)
{
    std::lock_guard lock(g_baseMutex);
    g_base = withoutTrailingSlashes(std::move(base));
}

std::optional<std::string> ChartServiceBaseFromText(std::string_view text)
{
    std::size_t schemeLength = 0;
    if (startsWithNoCase(text, "http://"))
        schemeLength = 7;
    else if (startsWithNoCase(text, "https://"))
        schemeLength = 8;
    else
        return std::nullopt;
    const std::string_view rest = text.substr(schemeLength);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!isAuthority(authority) || !isPath(path))
        return std::nullopt;
    return withoutTrailingSlashes(std::string(text));
}

void ApplyChartServiceOverride(const char* value, std::ostream& warnings)
{
    if (value == nullptr || *value == '\0')
        return;
    if (std::optional<std::string> base = ChartServiceBaseFromText(value)) {
        SetChartServiceBase(std::move(*base));
        return;
    }
    warnings << "glyphon: GLYPHON_CHART_URL is not an http or https address, ignored: "
             << escapedForMessage(value) << std::endl;
}
