#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chartd {

// A bilevel picture ready for PNG writing: each row is a list of (bytesPerRow) packed bytes, most
// significant bit first, 1 white and 0 black, as PNG's 1-bit grayscale stores them. Rows are
// shared: many picture rows may point to the same packed row.
struct BilevelPicture {
    int width = 0;                                // pixels, >= 1
    int height = 0;                               // pixels, >= 1
    std::vector<const std::uint8_t*> rows;        // height pointers, each to (width + 7) / 8 bytes
};

// Writes the picture as a PNG file: 1-bit grayscale, not interlaced, no ancillary chunks, so that
// the same picture always gives the same bytes. Compression is tuned for bilevel pictures whose
// rows repeat. Throws std::bad_alloc when memory runs out and std::runtime_error if the PNG
// library fails otherwise.
std::string writeBilevelPng(const BilevelPicture& picture);

}  // namespace chartd
