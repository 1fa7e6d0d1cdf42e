#include "QrDecode.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <png.h>

#include <memory>
#include <stdexcept>

namespace glyphon::test {
namespace {

struct PngImageFree {
    void operator()(png_image* image) const noexcept { png_image_free(image); }
};

// Larger pictures than this are not something a test of ours produces; refusing them keeps a
// corrupt header from asking for gigabytes.
constexpr std::size_t kMaxPixels = 64u * 1024u * 1024u;

void measureSymbol(const GrayPicture& picture, DecodedQr& result)
{
    auto dark = [&](int x, int y) { return picture.pixels[std::size_t(y) * picture.width + x] < 128; };
    int left = picture.width, top = picture.height, right = 0, bottom = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (dark(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    if (right == 0)
        return;
    result.left = left;
    result.top = top;
    result.right = right;
    result.bottom = bottom;
    int run = 0;
    while (left + run < right && dark(left + run, top))
        ++run;
    if (run % 7 == 0 && run > 0) {
        result.modulePixels = run / 7;
        if ((right - left) % result.modulePixels == 0)
            result.modules = (right - left) / result.modulePixels;
    }
}

}  // namespace

std::optional<GrayPicture> readPngGray(const std::uint8_t* data, std::size_t size)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return std::nullopt;
    std::unique_ptr<png_image, PngImageFree> guard(&image);
    if (image.width == 0 || image.height == 0 || std::size_t(image.width) * image.height > kMaxPixels)
        return std::nullopt;
    image.format = PNG_FORMAT_GRAY;
    GrayPicture picture;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, picture.pixels.data(), 0, nullptr))
        return std::nullopt;
    return picture;
}

std::optional<GrayPicture> readPngGray(const std::string& data)
{
    return readPngGray(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

DecodedQr decodeQr(const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                   const std::string& characterSet)
{
    ZXing::ImageFormat format;
    switch (bytesPerPixel) {
    case 1: format = ZXing::ImageFormat::Lum; break;
    case 3: format = ZXing::ImageFormat::RGB; break;
    case 4: format = ZXing::ImageFormat::RGBX; break;
    default: throw std::invalid_argument("decodeQr: bytesPerPixel must be 1, 3 or 4");
    }
    if (width < 1 || height < 1)
        throw std::invalid_argument("decodeQr: empty picture");

    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    if (!characterSet.empty())
        hints.setCharacterSet(characterSet);
    const ZXing::Result result = ZXing::ReadBarcode({pixels, width, height, format}, hints);

    DecodedQr decoded;
    decoded.imageWidth = width;
    decoded.imageHeight = height;
    if (!result.isValid())
        return decoded;
    decoded.found = true;
    decoded.text = result.text();
    decoded.bytes.assign(result.bytes().begin(), result.bytes().end());
    decoded.hasEci = result.hasECI();
    decoded.ecLevel = result.ecLevel();
    if (bytesPerPixel == 1) {
        GrayPicture view{width, height, std::vector<std::uint8_t>(pixels, pixels + std::size_t(width) * height)};
        measureSymbol(view, decoded);
    } else {
        GrayPicture gray{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
        for (std::size_t i = 0; i < gray.pixels.size(); ++i) {
            const std::uint8_t* p = pixels + i * bytesPerPixel;
            gray.pixels[i] = ZXing::RGBToLum(p[0], p[1], p[2]);
        }
        measureSymbol(gray, decoded);
    }
    return decoded;
}

DecodedQr decodeQrPng(const std::string& pngBytes, const std::string& characterSet)
{
    const std::optional<GrayPicture> picture = readPngGray(pngBytes);
    if (!picture)
        return {};
    return decodeQr(picture->pixels.data(), picture->width, picture->height, 1, characterSet);
}

}  // namespace glyphon::test
