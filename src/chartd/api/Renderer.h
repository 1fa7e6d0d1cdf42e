#pragma once

#include "chartd/api/ChartQuery.h"
#include "chartd/picture/ChartLayout.h"

#include <string>
#include <string_view>
#include <vector>

namespace chartd {

// The largest whole number of pixels per module at which the symbol (symbolModules per side) and
// its quiet zone (margin modules on every side) fit into min(width, height) less marginPixels on
// every side, with the symbol plus quiet zone centred (odd spare pixels go right and below).
// Throws ChartRefusal (SymbolDoesNotFit) when they do not fit even at one pixel per module.
ChartLayout layoutChart(int width, int height, int symbolModules, int margin, int marginPixels = 0);

// Draws the chart a validated query asks for, width x height pixels, in its format: a PNG file
// (1-bit grayscale, white everywhere but the black modules, when the query names no colours;
// otherwise a 1-bit palette of its two colours, see writeTwoColourPng), a GIF file
// (writeTwoColourGif), a JPEG file (writeTwoColourJpeg), an SVG document (writeSvg) or an EPS file
// (writeEps), all with the same geometry. The same query
// always gives the same bytes.
// Throws ChartRefusal when a character is not in the query's character set (UnwritableCharacter),
// the text is too long for any symbol at its level (TextTooLong), or the symbol does not fit
// (SymbolDoesNotFit); std::invalid_argument for ChartFormat::Validate, which asks for no picture.
std::string renderChart(const ChartQuery& query);

// The Content-Type of a format's answers: image/png, image/gif, image/jpeg, image/svg+xml,
// application/postscript, or UTF-8 plain text for validate.
const char* contentTypeOf(ChartFormat format);

// Everything that stops the checked request from giving a picture: its problems, then, where the
// parameters they need were read well, a character that the character set cannot write, a text
// too long for any symbol and a symbol that does not fit, each as the one-line reason that
// renderChart would throw. Empty when renderChart would draw the chart.
std::vector<std::string> chartProblems(const ChartQueryCheck& check);

// parseChartQuery followed by renderChart.
std::string renderChartRequest(std::string_view formEncoded);

}  // namespace chartd
