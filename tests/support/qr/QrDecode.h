#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glyphon::test {

// What an independent decoder (ZXing-cpp) reads from a picture that should hold one QR symbol.
struct DecodedQr {
    bool found = false;        // false: no readable QR symbol (all other fields are then empty/zero)
    std::string text;          // the payload as UTF-8, after ECI or the decoder's own character-set guess
    std::string bytes;         // the payload bytes exactly as stored in the symbol, before any character-set decoding
    bool hasEci = false;       // the symbol carries an ECI designator
    std::string ecLevel;       // "L", "M", "Q" or "H"

    int imageWidth = 0;        // pixels of the whole picture
    int imageHeight = 0;

    // The symbol's extent in pixels, measured on the picture itself: the bounding box of its dark
    // pixels (the finder patterns put dark pixels on all four edges of a QR symbol). right and
    // bottom are exclusive.
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int modulePixels = 0;      // pixels per module, from the top-left finder pattern's 7-module run
    int modules = 0;           // modules per side (21 for version 1 ... 177 for version 40)

    int quietLeft() const { return left; }
    int quietTop() const { return top; }
    int quietRight() const { return imageWidth - right; }
    int quietBottom() const { return imageHeight - bottom; }
};

// An 8-bit grayscale copy of a PNG picture.
struct GrayPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height bytes, row after row, 0 black .. 255 white
};

// Decodes a PNG file held in memory into 8-bit gray (any PNG colour type and depth; alpha is
// composited on white). Returns nothing when the bytes are not a complete, valid PNG.
std::optional<GrayPicture> readPngGray(const std::uint8_t* data, std::size_t size);
std::optional<GrayPicture> readPngGray(const std::string& data);

// Decodes the QR symbol in a picture.
// pixels: width * height * bytesPerPixel bytes, rows without padding; bytesPerPixel 1 (gray),
// 3 (RGB) or 4 (RGBA/RGBX, alpha ignored). characterSet: the character set the decoder assumes for
// byte-mode data without an ECI designator (e.g. "ISO-8859-1", "Shift_JIS"); empty lets it guess.
// Throws std::invalid_argument for a bytesPerPixel other than 1, 3, 4 or a size below 1 pixel.
DecodedQr decodeQr(const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                   const std::string& characterSet = {});

// readPngGray followed by decodeQr; found is false when the bytes are not a valid PNG.
DecodedQr decodeQrPng(const std::string& pngBytes, const std::string& characterSet = {});

}  // namespace glyphon::test
