#pragma once

#include "chartd/picture/Colours.h"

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

// Writes the picture as a PNG file: 1-bit grayscale, not interlaced, no ancillary chunks, one
// IDAT chunk, so that the same picture always gives the same bytes. The compression takes rows
// that repeat (equal to the row above, or to any row before) as back-references (see deflateRows);
// the work grows with the distinct rows, not with the picture's size.
// Throws std::invalid_argument for a picture without pixels or with a row pointer missing, and
// std::bad_alloc when memory runs out.
std::string writeBilevelPng(const BilevelPicture& picture);

// The same picture in two colours: a 1-bit palette PNG whose entry 0 (the picture's 0 bits) is
// colours.modules and entry 1 is colours.background, with a tRNS chunk for the entries whose alpha
// is below 255. Same determinism and failures as writeBilevelPng.
std::string writeTwoColourPng(const BilevelPicture& picture, const ChartColours& colours);

}  // namespace chartd
