#include "chartd/read/QrReading.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace chartd {
namespace {

bool isUtf8(const std::string& bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = std::uint8_t(bytes[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = std::uint8_t(bytes[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

}  // namespace

std::vector<std::string> readQrTexts(const GrayPicture& picture)
{
    if (picture.width <= 0 || picture.height <= 0)
        return {};
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    // Byte segments without ECI: ISO-8859-1 rather than a guess that differs from symbol to symbol.
    hints.setCharacterSet("ISO-8859-1");
    const ZXing::ImageView view(picture.pixels.data(), picture.width, picture.height, ZXing::ImageFormat::Lum);
    ZXing::Results results = ZXing::ReadBarcodes(view, hints);

    struct Found {
        int top;
        int left;
        std::string text;
    };
    std::vector<Found> found;
    for (const ZXing::Result& result : results) {
        if (!result.isValid() || result.format() != ZXing::BarcodeFormat::QRCode)
            continue;
        const ZXing::ByteArray& bytes = result.bytes();
        std::string raw(bytes.begin(), bytes.end());
        std::string text = !result.hasECI() && isUtf8(raw) ? std::move(raw) : result.text();
        const auto& corner = result.position().topLeft();
        found.push_back({corner.y, corner.x, std::move(text)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return std::tie(a.top, a.left) < std::tie(b.top, b.left); });
    std::vector<std::string> texts;
    texts.reserve(found.size());
    for (Found& f : found)
        texts.push_back(std::move(f.text));
    return texts;
}

std::vector<std::string> readQrCodes(std::string_view file, std::size_t maxPixels)
{
    return readQrTexts(decodePicture(file, maxPixels));
}

}  // namespace chartd
