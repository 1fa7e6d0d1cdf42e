#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chartd::test {

// A picture decoded to 8-bit RGBA with straight alpha, row after row without padding.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    const std::uint8_t* at(int x, int y) const { return pixels.data() + (std::size_t(y) * width + x) * 4; }
};

// Decoders independent of chartd's writers: libpng, giflib, libjpeg, librsvg's rsvg-convert and
// Ghostscript.
// Each returns nothing when the bytes are not a whole, valid file of its format.
std::optional<RgbaPicture> readPngRgba(const std::string& png);
// A GIF's first image; the transparent colour of its graphic control extension gets alpha 0.
std::optional<RgbaPicture> readGifRgba(const std::string& gif);
// The SVG drawn by rsvg-convert at its own size.
std::optional<RgbaPicture> renderSvgRgba(const std::string& svg);
// A baseline or progressive JPEG (gray or colour), opaque.
std::optional<RgbaPicture> readJpegRgba(const std::string& jpeg);
// The EPS drawn by Ghostscript at 72 dots per inch (a pixel a point), cropped to its bounding
// box, without anti-aliasing.
std::optional<RgbaPicture> renderEpsRgba(const std::string& eps);
// The same drawing as a PNG file.
std::optional<std::string> renderEpsPng(const std::string& eps);

// The picture laid on white, as RGB (3 bytes a pixel), for a QR reader.
std::vector<std::uint8_t> onWhite(const RgbaPicture& picture);

}  // namespace chartd::test
