#pragma once

#include "chartd/picture/ChartLayout.h"
#include "chartd/picture/Colours.h"
#include "chartd/picture/ModuleGrid.h"

#include <string>

namespace chartd {

// Writes the chart as an SVG 1.1 document of exactly width x height (pixels, with a viewBox of the
// same size), drawn as the PNG of the same request is: a rectangle of the background colour over
// the whole picture (left out when fully transparent), then every dark module of the grid, placed
// by the layout, as one path of the module colour; shape-rendering="crispEdges" keeps module edges
// on whole pixels. Colours with alpha below 255 get a fill-opacity. The same input always gives the
// same bytes.
std::string writeSvg(const ModuleGrid& symbol, const ChartLayout& layout, int width, int height,
                     const ChartColours& colours);

}  // namespace chartd
