#include "chartd/qr/QrEncoder.h"

#include "chartd/qr/QrCodewords.h"
#include "chartd/qr/QrError.h"
#include "chartd/qr/QrLayout.h"
#include "chartd/qr/QrMasking.h"
#include "chartd/qr/QrPlacement.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace chartd {
namespace {

QrSymbol encode(std::string_view payload, Charset charset, EcLevel level, int mask)
{
    std::array<std::uint8_t, kQrMaxCodewords> data;
    const int version = writeDataCodewords(payload, charset, level, data.data());
    if (version == 0) {
        throw QrError(QrError::Kind::DoesNotFit, "text too long for any QR symbol at level " +
                                                     std::string(levelName(level)) + " (at most " +
                                                     largestSymbolHolds(payload, charset, level) + ")");
    }
    std::array<std::uint8_t, kQrMaxCodewords> codewords;
    addErrorCorrection(data.data(), version, level, codewords.data());

    const QrLayout& layout = QrLayout::of(version);
    ModuleLines lines;
    drawUnmasked(layout, codewords.data(), lines);
    if (mask < 0)
        mask = chooseMask(layout, lines, level);
    return maskedSymbol(layout, lines, level, mask);
}

}  // namespace

std::string largestSymbolHolds(std::string_view payload, Charset charset, EcLevel level)
{
    // Capacities of a version 40 symbol, by level.
    static constexpr int kDigits[] = {7089, 5596, 3993, 3057};
    static constexpr int kAlphanumerics[] = {4296, 3391, 2420, 1852};
    static constexpr int kKanji[] = {1817, 1435, 1024, 784};
    static constexpr int kBytes[] = {2953, 2331, 1663, 1273};
    constexpr std::string_view kAlphanumericSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    const auto all = [&](auto&& test) {
        for (const char c : payload) {
            if (!test(c))
                return false;
        }
        return true;
    };
    bool kanji = charset == Charset::ShiftJis && payload.size() % 2 == 0;
    for (std::size_t i = 0; kanji && i < payload.size(); i += 2) {
        const unsigned code = unsigned(static_cast<unsigned char>(payload[i])) << 8 | static_cast<unsigned char>(payload[i + 1]);
        kanji = (code >= 0x8140 && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEBBF);
    }
    const int l = int(level);
    if (all([](char c) { return c >= '0' && c <= '9'; }))
        return std::to_string(kDigits[l]) + " digits";
    if (all([&](char c) { return kAlphanumericSet.find(c) != std::string_view::npos; }))
        return std::to_string(kAlphanumerics[l]) + " characters of 0-9, A-Z, space and $%*+-./:";
    if (kanji)
        return std::to_string(kKanji[l]) + " kanji";
    return std::to_string(kBytes[l]) + " bytes of 8-bit data";
}

QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level)
{
    return encode(payload, charset, level, -1);
}

QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level, int mask)
{
    if (mask < 0 || mask > 7)
        throw QrError(QrError::Kind::BadInput, "encodeQr: the mask must be 0 to 7");
    return encode(payload, charset, level, mask);
}

}  // namespace chartd
