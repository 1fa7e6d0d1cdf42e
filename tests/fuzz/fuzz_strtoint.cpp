// Feeds arbitrary UTF-16 text to the string-to-integer conversion: it either returns a value
// that the text really spells, or throws the conversion error; nothing else.
#include "Exception.h"
#include "SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool isDecimal(const std::u16string& text)
{
    std::size_t i = (!text.empty() && (text[0] == u'+' || text[0] == u'-')) ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    try {
        const std::int32_t value = StrToInt(text);
        if (isDecimal(text)) {
            // A decimal text must give exactly the value it spells.
            std::string ascii(text.begin(), text.end());
            if (std::strtoll(ascii.c_str(), nullptr, 10) != value)
                std::abort();
        }
    } catch (const EConvertError& error) {
        if (error.message().find(" is not a valid integer value") == std::string::npos)
            std::abort();
    }
    return 0;
}
