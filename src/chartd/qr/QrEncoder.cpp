#include "chartd/qr/QrEncoder.h"

#include "chartd/qr/QrCodewords.h"
#include "chartd/qr/QrError.h"
#include "chartd/qr/QrLayout.h"
#include "chartd/qr/QrMasking.h"
#include "chartd/qr/QrPlacement.h"

#include <array>
#include <cstdint>
#include <string>

namespace chartd {
namespace {

QrSymbol encode(std::string_view payload, Charset charset, EcLevel level, int mask)
{
    std::array<std::uint8_t, kQrMaxCodewords> data;
    const int version = writeDataCodewords(payload, charset, level, data.data());
    if (version == 0) {
        // Byte-mode capacity of a version 40 symbol, by level.
        static constexpr int kLargestByteCapacity[] = {2953, 2331, 1663, 1273};
        throw QrError(QrError::Kind::DoesNotFit, "text too long for any QR symbol at level " +
                                                     std::string(levelName(level)) + " (at most " +
                                                     std::to_string(kLargestByteCapacity[int(level)]) +
                                                     " bytes of 8-bit data)");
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
