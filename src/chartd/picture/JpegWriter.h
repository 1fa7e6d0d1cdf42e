#pragma once

#include "chartd/picture/Colours.h"
#include "chartd/picture/PngWriter.h"

#include <string>

namespace chartd {

// JPEG quality of chart pictures: high enough that the ringing around module edges stays a few
// levels either side of the two colours, so that readers see the same edges as in the PNG.
inline constexpr int kChartJpegQuality = 95;

// Writes the bilevel picture (0 bits the modules, 1 bits the background) as a baseline JFIF file
// through libjpeg-turbo at kChartJpegQuality: one 8-bit grayscale channel when both colours are
// grays (red, green and blue equal), otherwise YCbCr without chroma subsampling (4:4:4), so that
// colour edges are as sharp as gray ones. JPEG holds no transparency: each colour is first laid on
// opaque white. The same picture and colours always give the same bytes.
// Throws std::invalid_argument for a picture without pixels or with a row pointer missing,
// std::bad_alloc when memory runs out and std::runtime_error when libjpeg fails otherwise.
std::string writeTwoColourJpeg(const BilevelPicture& picture, const ChartColours& colours);

}  // namespace chartd
