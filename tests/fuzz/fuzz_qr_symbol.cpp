// Holds chartd's QR encoder against an independent one, Project Nayuki's libqrcodegen, given the
// same segments: the same modules for every mask, the same mask when each chooses its own, and a
// refusal for a text too long exactly when the reference cannot place it either.
//
// Input: byte 0 picks the level (bits 0-1), the character set (bits 2-3) and how the text is
// shaped (bits 4-6: raw bytes, digits, alphanumeric, Shift_JIS kanji, a mix of the three modes);
// byte 1 the mask (0 .. 7, or the encoder's own choice); byte 2 how often the text repeats, so
// that short inputs reach the largest versions and beyond; the rest is the text.
#include "QrReference.h"

#include "chartd/qr/QrEncoder.h"
#include "chartd/qr/QrError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Two bytes of a Shift_JIS kanji that QR's kanji mode holds: lead 0x81 .. 0x9F or 0xE0 .. 0xEB,
// trail 0x40 .. 0xFC without 0x7F.
void appendKanji(std::string& text, std::uint8_t a, std::uint8_t b)
{
    const int lead = a % 2 == 0 ? 0x81 + (a >> 1) % 0x1F : 0xE0 + (a >> 1) % 0x0C;
    int trail = 0x40 + b % 0xBD;
    if (trail == 0x7F)
        trail = 0x80;
    text += char(lead);
    text += char(trail);
}

std::string shapedText(const std::uint8_t* data, std::size_t size, int shape)
{
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        switch (shape) {
        case 1: text += char('0' + byte % 10); break;
        case 2: text += kAlphanumeric[byte % kAlphanumeric.size()]; break;
        case 3:
            if (i + 1 < size) {
                appendKanji(text, byte, data[i + 1]);
                ++i;
            }
            break;
        case 4:
            // The byte's top bits choose the mode of this character, so that runs change modes.
            switch (byte >> 6) {
            case 0: text += char('0' + byte % 10); break;
            case 1: text += kAlphanumeric[byte % kAlphanumeric.size()]; break;
            case 2: text += char('a' + byte % 26); break;
            default: appendKanji(text, byte, byte * 7u); break;
            }
            break;
        default: text += char(byte); break;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const auto level = chartd::EcLevel(data[0] & 3);
    const auto charset = chartd::Charset((data[0] >> 2 & 3) % 3);
    const int shape = (data[0] >> 4 & 7) % 5;
    const int mask = data[1] % 9;  // 8: the encoder's own choice
    const int repeats = 1 + data[2] % 4;
    const std::string once = shapedText(data + 3, size - 3, shape);
    std::string payload;
    for (int i = 0; i < repeats; ++i)
        payload += once;

    const std::optional<chartd::test::ReferenceSymbol> reference =
        chartd::test::referenceSymbol(payload, charset, level, mask == 8 ? -1 : mask);
    try {
        const chartd::QrSymbol symbol =
            mask == 8 ? chartd::encodeQr(payload, charset, level) : chartd::encodeQr(payload, charset, level, mask);
        if (!reference || reference->size != symbol.size())
            std::abort();
        for (int y = 0; y < symbol.size(); ++y) {
            for (int x = 0; x < symbol.size(); ++x) {
                if (symbol.dark(x, y) != reference->at(x, y))
                    std::abort();
            }
        }
    } catch (const chartd::QrError& error) {
        if (error.kind() != chartd::QrError::Kind::DoesNotFit || reference)
            std::abort();
    }
    return 0;
}
