#include "SysUtils.h"

#include "Exception.h"
#include "Utf8.h"

namespace {

[[noreturn]] void throwNotAnInteger(std::u16string_view text)
{
    throw EConvertError("''" + textutil::utf16ToUtf8(text) + "'' is not a valid integer value");
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

}  // namespace

std::u16string Trim(std::u16string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] <= u' ')
        ++first;
    while (last > first && text[last - 1] <= u' ')
        --last;
    return std::u16string(text.substr(first, last - first));
}

std::int32_t StrToInt(std::u16string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    std::size_t prefix = 0;
    if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X'))
        prefix = 1;
    else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        prefix = 2;

    if (prefix != 0) {
        i += prefix;
        if (i == text.size())
            throwNotAnInteger(text);
        // Hexadecimal keeps the low 32 bits, so "$FFFFFFFF" is -1.
        std::uint32_t value = 0;
        for (; i < text.size(); ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0)
                throwNotAnInteger(text);
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        if (negative)
            value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    if (i == text.size())
        throwNotAnInteger(text);
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            throwNotAnInteger(text);
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
        if (value > limit)
            throwNotAnInteger(text);
    }
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value))
                    : static_cast<std::int32_t>(value);
}
