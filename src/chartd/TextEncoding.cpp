#include "TextEncoding.h"

#include "BadRequest.h"
#include "Cp932Table.h"

#include <array>
#include <cstdio>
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

// Decodes one UTF-8 sequence at bytes[i], advancing i; nothing when it is not valid.
std::optional<char32_t> nextUtf8(std::string_view bytes, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + std::size_t(length) > bytes.size())
        return std::nullopt;
    for (int k = 1; k < length; ++k) {
        const unsigned continuation = byte(i + std::size_t(k));
        if ((continuation & 0xC0) != 0x80)
            return std::nullopt;
        value = value << 6 | (continuation & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    i += std::size_t(length);
    return value;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | c >> 6));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | c >> 12));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | c >> 18));
        out.push_back(char(0x80 | (c >> 12 & 0x3F)));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

[[noreturn]] void refuse(char32_t c, Charset charset)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", unsigned(c));
    std::string reason = "character ";
    reason += number;
    // Control characters would break the one-line reason; the code alone names them.
    if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
        reason += " (";
        appendUtf8(reason, c);
        reason += ")";
    }
    reason += " cannot be written in ";
    reason += charsetName(charset);
    throw BadRequest(reason);
}

}  // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (!nextUtf8(bytes, i))
            return false;
    }
    return true;
}

std::u32string decodeRequestText(std::string_view bytes)
{
    std::u32string text;
    text.reserve(bytes.size());
    if (isValidUtf8(bytes)) {
        for (std::size_t i = 0; i < bytes.size();)
            text.push_back(*nextUtf8(bytes, i));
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
            appendUtf8(bytes, c);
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
    if (charset == Charset::Utf8 && isValidUtf8(requestText))
        return std::string(requestText);
    return encodeText(decodeRequestText(requestText), charset);
}

}  // namespace chartd
