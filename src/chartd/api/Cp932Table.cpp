#include "chartd/api/Cp932Table.h"

#include <iconv.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace chartd {
namespace {

struct IconvClose {
    void operator()(void* handle) const noexcept { iconv_close(static_cast<iconv_t>(handle)); }
};
using Converter = std::unique_ptr<void, IconvClose>;

Converter openConverter(const char* to, const char* from)
{
    const iconv_t handle = iconv_open(to, from);
    if (handle == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("the C library cannot convert ") + from + " to " + to);
    return Converter(handle);
}

// Converts one complete character; returns how many bytes it wrote, 0 when it cannot.
std::size_t convertOne(const Converter& converter, const char* in, std::size_t inSize, char* out, std::size_t outSize)
{
    iconv(static_cast<iconv_t>(converter.get()), nullptr, nullptr, nullptr, nullptr);
    char* input = const_cast<char*>(in);
    char* output = out;
    std::size_t outLeft = outSize;
    if (iconv(static_cast<iconv_t>(converter.get()), &input, &inSize, &output, &outLeft) == std::size_t(-1) || inSize != 0)
        return 0;
    return outSize - outLeft;
}

// Unicode code point a Shift_JIS byte sequence reads as, or 0xFFFFFFFF.
char32_t decodeCode(const Converter& toUtf32, std::uint16_t code)
{
    char in[2];
    std::size_t inSize = 0;
    if (code > 0xFF)
        in[inSize++] = static_cast<char>(code >> 8);
    in[inSize++] = static_cast<char>(code & 0xFF);
    unsigned char out[8];
    if (convertOne(toUtf32, in, inSize, reinterpret_cast<char*>(out), sizeof out) != 4)
        return 0xFFFFFFFF;
    return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
}

bool isLeadByte(unsigned byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

class Table {
public:
    Table()
    {
        const Converter cp932ToUtf32 = openConverter("UTF-32LE", "CP932");
        const Converter strictToUtf32 = openConverter("UTF-32LE", "SHIFT_JIS");
        const Converter utf32ToCp932 = openConverter("CP932", "UTF-32LE");

        // Every code both tables know, read in both directions.
        std::vector<std::uint16_t> codes;
        for (unsigned byte = 0; byte < 0x100; ++byte) {
            if (!isLeadByte(byte))
                codes.push_back(std::uint16_t(byte));
        }
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(lead))
                continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail != 0x7F)
                    codes.push_back(std::uint16_t(lead << 8 | trail));
            }
        }
        for (const std::uint16_t code : codes) {
            for (const Converter* reader : {&cp932ToUtf32, &strictToUtf32}) {
                const char32_t character = decodeCode(*reader, code);
                if (character > 0xFFFF || m_codes[character] != kNone)
                    continue;
                const std::uint16_t written = encode(utf32ToCp932, character);
                // Round trip through code page 932, or the strict reading of the same two-byte code.
                const bool roundTrip = written == code && decodeCode(cp932ToUtf32, written) == character;
                const bool strictAlias = written == code && code > 0xFF && reader == &strictToUtf32;
                if (roundTrip || strictAlias)
                    m_codes[character] = code;
            }
        }
    }

    std::optional<std::uint16_t> find(char32_t character) const
    {
        if (character > 0xFFFF || m_codes[character] == kNone)
            return std::nullopt;
        return m_codes[character];
    }

private:
    static constexpr std::uint16_t kNone = 0xFFFF;

    static std::uint16_t encode(const Converter& utf32ToCp932, char32_t character)
    {
        const char in[4] = {char(character & 0xFF), char(character >> 8 & 0xFF), char(character >> 16 & 0xFF), 0};
        unsigned char out[8];
        const std::size_t written = convertOne(utf32ToCp932, in, sizeof in, reinterpret_cast<char*>(out), sizeof out);
        if (written == 1)
            return out[0];
        if (written == 2)
            return std::uint16_t(out[0] << 8 | out[1]);
        return kNone;
    }

    std::array<std::uint16_t, 0x10000> m_codes = makeEmpty();

    static std::array<std::uint16_t, 0x10000> makeEmpty()
    {
        std::array<std::uint16_t, 0x10000> codes;
        codes.fill(kNone);
        return codes;
    }
};

}  // namespace

std::optional<std::uint16_t> cp932Code(char32_t character)
{
    static const Table table;
    return table.find(character);
}

}  // namespace chartd
