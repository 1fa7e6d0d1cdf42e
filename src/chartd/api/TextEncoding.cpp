#include "chartd/api/TextEncoding.h"

#include "chartd/api/ChartRefusal.h"
#include "chartd/api/Cp932Table.h"
#include "Utf8.h"

#include <array>
#include <optional>

namespace chartd {
namespace {

// Windows-1252 bytes 0x80..0x9F; the undefined ones map to the C1 control of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

[[noreturn]] void refuse(char32_t c, Charset charset)
{
    throw ChartRefusal(UnwritableCharacter{c, charset});
}

}  // namespace

std::u32string decodeRequestText(std::string_view bytes)
{
    std::u32string text;
    text.reserve(bytes.size());
    if (textutil::isValidUtf8(bytes)) {
        for (std::size_t i = 0; i < bytes.size();) {
            const textutil::Utf8Step step = textutil::readUtf8(bytes, i);
            text.push_back(step.value);
            i += step.length;
        }
        return text;
    }
    for (const char c : bytes) {
        const unsigned byte = static_cast<unsigned char>(c);
        text.push_back(byte >= 0x80 && byte < 0xA0 ? char32_t(kWindows1252High[byte - 0x80]) : char32_t(byte));
    }
    return text;
}

std::string encodeText(std::u32string_view text, Charset charset)
{
    std::string bytes;
    bytes.reserve(text.size() * (charset == Charset::Utf8 ? 4 : charset == Charset::ShiftJis ? 2 : 1));
    for (const char32_t c : text) {
        switch (charset) {
        case Charset::Utf8:
            textutil::appendUtf8(bytes, c);
            break;
        case Charset::Latin1:
            if (c > 0xFF)
                refuse(c, charset);
            bytes.push_back(char(c));
            break;
        case Charset::ShiftJis: {
            const std::optional<std::uint16_t> code = cp932Code(c);
            if (!code)
                refuse(c, charset);
            if (*code > 0xFF)
                bytes.push_back(char(*code >> 8));
            bytes.push_back(char(*code & 0xFF));
            break;
        }
        }
    }
    return bytes;
}

std::string payloadBytes(std::string_view requestText, Charset charset)
{
    const bool utf8 = textutil::isValidUtf8(requestText);
    if (charset == Charset::Utf8 && utf8)
        return std::string(requestText);
    if (utf8)
        return encodeText(decodeRequestText(requestText), charset);
    try {
        return encodeText(decodeRequestText(requestText), charset);
    } catch (const ChartRefusal& refusal) {
        UnwritableCharacter facts = std::get<UnwritableCharacter>(refusal.facts());
        facts.readAsWindows1252 = true;
        throw ChartRefusal(facts);
    }
}

}  // namespace chartd
