#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace chartd {

// The most pixels a picture to read may have (4096 x 4096): reading a code needs no more, and it
// bounds the memory and time one upload can take.
inline constexpr std::size_t kMaxReadPixels = std::size_t(4096) * 4096;

// A picture as 8-bit gray, ready for a code reader.
struct GrayPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height bytes, row after row, 0 black .. 255 white
};

// What decoding one picture may take.
struct DecodeLimits {
    std::size_t maxPixels = kMaxReadPixels;  // width x height
    // The most bytes the gray picture (a byte a pixel) and the decoder's own buffers may take
    // together: libjpeg's buffers are held to what the picture leaves (a progressive JPEG holds two
    // bytes a pixel for each colour component at once); libpng and giflib work a line at a time.
    // 0 sets no bound.
    std::size_t maxBytes = 0;
};

// Decodes a PNG (libpng), GIF (giflib; only its first frame) or JPEG (libjpeg) file, told apart
// by its first bytes, into gray; transparent pixels count as white. The dimensions are checked
// against limits.maxPixels from the file's header, before any pixel is decoded or any pixel
// memory taken. Throws UploadRefused with a reason for an empty file, another format, more pixels
// than maxPixels, a picture that needs more than maxBytes to decode, and a truncated or
// corrupt file (libjpeg's warnings about corrupt data count too); std::bad_alloc when memory runs
// out.
GrayPicture decodePicture(std::string_view file, const DecodeLimits& limits);
// The same with only the pixels bounded.
GrayPicture decodePicture(std::string_view file, std::size_t maxPixels = kMaxReadPixels);

}  // namespace chartd
