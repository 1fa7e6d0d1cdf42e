/*
 * Turns a chart query into a 1-bit PNG: the payload is encoded as a QR symbol, layoutChart sizes
 * and places it, one pixel row is drawn per module row, and each picture row then points either at
 * one shared white row or at its module row's pixels, so white and moduleRows must stay alive
 * until writeBilevelPng returns.
 */
#include "Renderer.h"

#include "BadRequest.h"
#include "PngWriter.h"
#include "QrEncoder.h"
#include "TextEncoding.h"

#include <algorithm>
#include <vector>

namespace chartd {
namespace {

// Pixels are packed most significant bit first and a set bit is white, so clearing bits [from, to)
// paints them dark; x = 10 is bit 0x20 of byte 1.
void clearPixels(std::vector<std::uint8_t>& row, int from, int to)
{
    for (int x = from; x < to; ++x)
        row[std::size_t(x >> 3)] &= std::uint8_t(~(0x80u >> (x & 7)));
}

}  // namespace

ChartLayout layoutChart(int width, int height, int symbolModules, int margin)
{
    const int side = std::min(width, height);
    const int totalModules = symbolModules + 2 * margin;
    if (totalModules > side) {
        throw BadRequest("the QR symbol does not fit in chs=" + std::to_string(width) + "x" + std::to_string(height) +
                         ": with its margin it needs " + std::to_string(totalModules) + "x" +
                         std::to_string(totalModules) + " pixels at 1 pixel per module");
    }
    ChartLayout layout;
    // Whole pixels per module only: a fractional scale blurs module edges for scanners.
    layout.modulePixels = side / totalModules;
    const int symbolPixels = symbolModules * layout.modulePixels;
    // Continuing the example, the symbol spans 105 pixels, so left is 47 and top is 22; integer
    // division puts any odd spare pixel right or below.
    layout.left = (width - symbolPixels) / 2;
    layout.top = (height - symbolPixels) / 2;
    return layout;
}

std::string renderChart(const ChartQuery& query)
{
    const std::string payload = payloadBytes(query.text, query.charset);
    const QrSymbol symbol = encodeQr(payload, query.charset, query.level);
    const ChartLayout layout = layoutChart(query.width, query.height, symbol.size(), query.margin);

    // Rounded up to whole bytes; the unused low bits of the last byte stay set, that is white.
    const std::size_t bytesPerRow = std::size_t(query.width + 7) / 8;
    const std::vector<std::uint8_t> white(bytesPerRow, 0xFF);
    std::vector<std::vector<std::uint8_t>> moduleRows(std::size_t(symbol.size()), white);
    for (int y = 0; y < symbol.size(); ++y) {
        std::vector<std::uint8_t>& row = moduleRows[std::size_t(y)];
        for (int x = 0; x < symbol.size(); ++x) {
            if (symbol.dark(x, y)) {
                const int from = layout.left + x * layout.modulePixels;
                clearPixels(row, from, from + layout.modulePixels);
            }
        }
    }

    BilevelPicture picture;
    picture.width = query.width;
    picture.height = query.height;
    // Rows outside the symbol keep this pointer; the loop below points each symbol row's
    // modulePixels picture rows at that row's pixels.
    picture.rows.assign(std::size_t(query.height), white.data());
    for (int y = 0; y < symbol.size(); ++y) {
        for (int k = 0; k < layout.modulePixels; ++k)
            picture.rows[std::size_t(layout.top + y * layout.modulePixels + k)] = moduleRows[std::size_t(y)].data();
    }

    return writeBilevelPng(picture);
}

std::string renderChartRequest(std::string_view formEncoded)
{
    return renderChart(parseChartQuery(formEncoded));
}

}  // namespace chartd
