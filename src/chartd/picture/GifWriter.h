#pragma once

#include "chartd/picture/Colours.h"
#include "chartd/picture/PngWriter.h"

#include <string>

namespace chartd {

// Writes the bilevel picture (see BilevelPicture: 0 bits the modules, 1 bits the background) as a
// GIF89a file with a two-entry global colour table, entry 0 colours.modules and entry 1
// colours.background, one image, not interlaced, compressed by giflib. A colour with alpha 0 is
// the transparent colour of a graphic control extension; any other alpha is drawn opaque, as GIF
// holds no partial transparency. The same picture and colours always give the same bytes.
// Throws std::invalid_argument for a picture without pixels or with a row pointer missing,
// std::bad_alloc when memory runs out and std::runtime_error when giflib fails otherwise.
std::string writeTwoColourGif(const BilevelPicture& picture, const ChartColours& colours);

}  // namespace chartd
