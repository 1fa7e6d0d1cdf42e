// Builds chart request addresses from arbitrary options and text, and checks that the address
// always has exactly the five query parameters, carries no character that could change its
// meaning, and that the text decodes back to its UTF-8 bytes.
#include "ChartRequest.h"
#include "Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kBase = "http://127.0.0.1:8650";

void require(bool condition)
{
    if (!condition)
        std::abort();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;  // lower case is never produced
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            require(i + 2 < text.size());
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            require(hi >= 0 && lo >= 0);
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool allowedInQuery(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("*@._-$!'()+%&=|").find(c) != std::string_view::npos;
}

std::u16string takeField(const std::uint8_t*& data, std::size_t& size)
{
    std::u16string field;
    while (size >= 2) {
        const char16_t unit = static_cast<char16_t>(data[0] | (data[1] << 8));
        data += 2;
        size -= 2;
        if (unit == 0xFFFF)
            break;
        field.push_back(unit);
    }
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const auto width = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    const auto height = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
    const std::uint8_t level = data[4];
    data += 5;
    size -= 5;
    const std::u16string margin = takeField(data, size);
    const std::u16string encoding = takeField(data, size);
    const std::u16string text = takeField(data, size);

    const std::string url = BuildChartUrl(kBase, width, height, level, margin, encoding, text);

    const std::string head = std::string(kBase) + "/chart?chs=" + std::to_string(width) + "x" +
                             std::to_string(height) + "&cht=qr&chld=";
    require(url.compare(0, head.size(), head) == 0);

    const std::string_view query = std::string_view(url).substr(url.find('?') + 1);
    std::vector<std::string_view> params;
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = query.find('&', start);
        params.push_back(query.substr(start, amp == std::string_view::npos ? amp : amp - start));
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    require(params.size() == 5);
    require(params[4].substr(0, 4) == "chl=");
    for (const char c : query)
        require(allowedInQuery(c));

    // The text travels as its UTF-8 bytes up to the first zero byte.
    std::string utf8 = textutil::utf16ToUtf8(text);
    utf8 = utf8.substr(0, utf8.find('\0'));
    require(percentDecode(params[4].substr(4)) == utf8);

    const std::string encoded = PercentEncode(utf8);
    require(encoded.size() <= 3 * utf8.size());
    return 0;
}
