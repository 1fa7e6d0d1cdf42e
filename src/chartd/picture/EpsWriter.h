#pragma once

#include "chartd/picture/ChartLayout.h"
#include "chartd/picture/Colours.h"
#include "chartd/picture/ModuleGrid.h"

#include <string>

namespace chartd {

// Writes the chart as an Encapsulated PostScript file (EPSF-3.0) whose bounding box is exactly
// 0 0 width height in points, one point for each pixel of the PNG of the same request: a rectangle
// of the background colour over the whole box (left out when fully transparent), then every run of
// dark modules in a row, placed by the layout, as one path filled once in the module colour.
// PostScript holds no transparency: a colour with alpha is first laid on opaque white (the modules
// on the background). The same input always gives the same bytes.
std::string writeEps(const ModuleGrid& symbol, const ChartLayout& layout, int width, int height,
                     const ChartColours& colours);

}  // namespace chartd
