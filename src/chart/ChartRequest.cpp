#include "ChartRequest.h"

#include <mutex>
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
