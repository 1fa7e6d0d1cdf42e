#pragma once

#include "ChartQuery.h"

#include <string>
#include <string_view>

namespace chartd {

// Where the symbol goes in the picture.
struct ChartLayout {
    int modulePixels = 0;  // pixels per module, >= 1
    int left = 0;          // pixel column of the symbol's first module (margin excluded)
    int top = 0;           // pixel row of the symbol's first module
};

// The largest whole number of pixels per module at which the symbol (symbolModules per side) and
// its quiet zone (margin modules on every side) fit into min(width, height), with the symbol plus
// quiet zone centred (odd spare pixels go right and below).
// Throws BadRequest when they do not fit even at one pixel per module.
ChartLayout layoutChart(int width, int height, int symbolModules, int margin);

// Draws the chart a validated query asks for and returns it as a PNG file: width x height pixels,
// 1-bit grayscale, white everywhere but the dark modules. The same query always gives the same
// bytes.
// Throws BadRequest when a character is not in the query's character set, the text is too long
// for any symbol at its level, or the symbol does not fit.
std::string renderChart(const ChartQuery& query);

// parseChartQuery followed by renderChart.
std::string renderChartRequest(std::string_view formEncoded);

}  // namespace chartd
