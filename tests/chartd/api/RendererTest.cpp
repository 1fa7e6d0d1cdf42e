// Whole charts read back by libpng, pixel for pixel against the modules of the encoder's symbol.
#include "chartd/api/ChartQuery.h"
#include "chartd/api/Renderer.h"
#include "chartd/api/TextEncoding.h"
#include "chartd/qr/QrEncoder.h"
#include "QrDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What a pixel of the chart must be: the module under it where the symbol lies, white elsewhere.
// The symbol takes the largest whole number of pixels a module at which it and its quiet zone fit
// into the shorter side, centred, the odd spare pixel right and below.
struct ExpectedChart {
    chartd::QrSymbol symbol;
    int width;
    int height;
    int modulePixels;
    int left;
    int top;

    bool dark(int x, int y) const
    {
        const int span = symbol.size() * modulePixels;
        if (x < left || y < top || x >= left + span || y >= top + span)
            return false;
        return symbol.dark((x - left) / modulePixels, (y - top) / modulePixels);
    }
};

ExpectedChart expectedChart(const chartd::ChartQuery& query)
{
    chartd::QrSymbol symbol = chartd::encodeQr(chartd::payloadBytes(query.text, query.charset), query.charset, query.level);
    const int modulePixels = std::min(query.width, query.height) / (symbol.size() + 2 * query.margin);
    const int span = symbol.size() * modulePixels;
    return {symbol, query.width, query.height, modulePixels, (query.width - span) / 2, (query.height - span) / 2};
}

// Charts at 1 pixel a module and at every width the row drawing handles apart (2 to 7 pixels a
// module eight modules at a time, more a run at a time), symbols narrower and wider than 64 and 128
// modules (runs that cross a word), margins from none to the largest, pictures wider or taller
// than square, row widths that end inside a byte, and the largest pictures.
TEST(Renderer, EveryPixelIsItsModuleOrWhite)
{
    struct Case {
        const char* name;
        std::string query;
        int version;       // what the case is meant to reach, checked so that it keeps reaching it
        int modulePixels;
    };
    // Versions at level L: 21, 73, 137 and 177 modules.
    const std::string v1 = "chl=1";
    const std::string v14 = "chl=" + std::string(440, 'x');
    const std::string v30 = "chl=" + std::string(1650, 'q');
    const std::string v40 = "chl=" + std::string(2900, 'z');
    const std::vector<Case> cases = {
        {"1 pixel a module, no margin", "cht=qr&chs=21x21&chld=L|0&" + v1, 1, 1},
        {"1 pixel a module, wider than tall", "cht=qr&chs=61x29&chld=L|4&" + v1, 1, 1},
        {"1 pixel a module, the largest symbol, no margin", "cht=qr&chs=177x177&chld=L|0&" + v40, 40, 1},
        {"1 pixel a module, rows ending inside a byte", "cht=qr&chs=183x190&chld=L|2&" + v40, 40, 1},
        {"2 pixels a module", "cht=qr&chs=170x170&chld=L|4&" + v14, 14, 2},
        {"3 pixels a module", "cht=qr&chs=440x436&chld=L|4&" + v30, 30, 3},
        {"4 pixels a module", "cht=qr&chs=150x150&chld=H|1&chl=https%3A%2F%2Fexample.org", 3, 4},
        {"5 pixels a module, the largest picture", "cht=qr&chs=1000x1000&chld=L|4&" + v40, 40, 5},
        {"6 pixels a module, taller than wide", "cht=qr&chs=438x997&chld=L|0&" + v14, 14, 6},
        {"7 pixels a module", "cht=qr&chs=203x203&chld=M|4&" + v1, 1, 7},
        {"7 pixels a module, three words a row", "cht=qr&chs=999x999&chld=Q|0&chl=" + std::string(920, 'q'), 30, 7},
        {"8 pixels a module", "cht=qr&chs=205x205&chld=M|2&" + v1, 1, 8},
        {"13 pixels a module, runs across a word", "cht=qr&chs=999x999&chld=L|1&" + v14, 14, 13},
        {"47 pixels a module", "cht=qr&chs=999x999&chld=L|0&" + v1, 1, 47},
        {"the largest margin", "cht=qr&chs=1000x1000&chld=L|100&" + v1, 1, 4},
        {"a large margin in a tall picture", "cht=qr&chs=300x1000&chld=L|50&" + v1, 1, 2},
        {"kanji under Shift_JIS", "cht=qr&chs=280x280&chld=Q|2&choe=Shift_JIS&chl=%E6%BC%A2%E5%AD%97%E3%81%A7%E3%81%99",
         1, 11},
        {"UTF-8 text with its ECI designator", "cht=qr&chs=220x220&chld=M|3&choe=UTF-8&chl=caf%C3%A9+%E2%98%95", 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const chartd::ChartQuery query = chartd::parseChartQuery(c.query);
        const ExpectedChart expected = expectedChart(query);
        ASSERT_EQ(expected.symbol.version(), c.version);
        ASSERT_EQ(expected.modulePixels, c.modulePixels);

        const auto picture = glyphon::test::readPngGray(chartd::renderChart(query));
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, query.width);
        ASSERT_EQ(picture->height, query.height);
        int wrong = 0;
        int firstWrongX = -1;
        int firstWrongY = -1;
        for (int y = 0; y < query.height; ++y) {
            for (int x = 0; x < query.width; ++x) {
                const std::uint8_t pixel = picture->pixels[std::size_t(y) * std::size_t(query.width) + std::size_t(x)];
                if (pixel == (expected.dark(x, y) ? 0 : 255))
                    continue;
                if (wrong++ == 0) {
                    firstWrongX = x;
                    firstWrongY = y;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "first at (" << firstWrongX << ", " << firstWrongY << ")";
    }
}

}  // namespace
