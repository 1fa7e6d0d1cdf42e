#include "chartd/api/Renderer.h"

#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartRefusal.h"
#include "chartd/api/TextEncoding.h"
#include "chartd/picture/EpsWriter.h"
#include "chartd/picture/GifWriter.h"
#include "chartd/picture/JpegWriter.h"
#include "chartd/picture/PngWriter.h"
#include "chartd/picture/SvgWriter.h"
#include "chartd/qr/QrEncoder.h"
#include "chartd/qr/QrError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace chartd {
namespace {

// Makes pixels [from, to) of a packed row black (0).
void clearPixels(std::uint8_t* row, int from, int to)
{
    if (from >= to)
        return;
    const int firstByte = from >> 3;
    const int lastByte = (to - 1) >> 3;
    const auto headMask = std::uint8_t(0xFFu >> (from & 7));          // pixels from `from` on in its byte
    const auto tailMask = std::uint8_t(0xFF00u >> (((to - 1) & 7) + 1));  // pixels up to `to` in its byte
    if (firstByte == lastByte) {
        row[firstByte] &= std::uint8_t(~(headMask & tailMask));
        return;
    }
    row[firstByte] &= std::uint8_t(~headMask);
    std::memset(row + firstByte + 1, 0, std::size_t(lastByte - firstByte - 1));
    row[lastByte] &= std::uint8_t(~tailMask);
}

// Dark pixels for eight modules at once, up to 7 pixels a module: entry v of table m - 1 holds the
// 8 * m pixels of the modules whose bits are v (module k in bit k), first module in the highest
// bits, 1 for dark.
using SpreadTable = std::array<std::uint64_t, 256>;

std::array<SpreadTable, 7> buildSpreadTables()
{
    std::array<SpreadTable, 7> tables{};
    for (int m = 1; m <= 7; ++m) {
        const std::uint64_t module = (std::uint64_t(1) << m) - 1;
        for (unsigned v = 0; v < 256; ++v) {
            for (int k = 0; k < 8; ++k) {
                if (v >> k & 1)
                    tables[std::size_t(m - 1)][v] |= module << (m * (7 - k));
            }
        }
    }
    return tables;
}

// Writes a row's pixels eight bytes at a time, most significant bit first; bits given as 1 for
// dark go out inverted, as PNG's grayscale has 1 for white. Writes no byte past the pixels given.
class PixelWriter {
public:
    explicit PixelWriter(std::uint8_t* row) : m_row(row) {}

    // count: 0 .. 56 bits, the first in the highest place. Bits of m_pending above m_count are
    // left over from earlier words and never written.
    void put(std::uint64_t dark, int count)
    {
        if (m_count + count < 64) {
            m_pending = m_pending << count | dark;
            m_count += count;
            return;
        }
        const int room = 64 - m_count;  // 8 .. 56, as count <= 56
        store(~(m_pending << room | dark >> (count - room)), 8);
        m_pending = dark;
        m_count = count - room;
    }
    void light(int count)
    {
        for (; count > 56; count -= 56)
            put(0, 56);
        put(0, count);
    }
    // The last bytes, their unwritten pixels white.
    void finish()
    {
        if (m_count > 0)
            store(~(m_pending << (64 - m_count)), (m_count + 7) / 8);
    }

private:
    void store(std::uint64_t bits, int bytes)
    {
        for (int k = 0; k < bytes; ++k)
            m_row[k] = std::uint8_t(bits >> (56 - 8 * k));
        m_row += bytes;
    }

    std::uint8_t* m_row;
    std::uint64_t m_pending = 0;
    int m_count = 0;
};

// The packed pixels of one row of modules: white, with the dark modules drawn black.
void drawModuleRow(const QrSymbol& symbol, int y, const ChartLayout& layout, std::uint8_t* row, std::size_t bytes)
{
    std::memset(row, 0xFF, bytes);
    if (layout.modulePixels <= 7) {
        static const std::array<SpreadTable, 7> spread = buildSpreadTables();
        const SpreadTable& table = spread[std::size_t(layout.modulePixels - 1)];
        const std::uint64_t* words = symbol.row(y);
        PixelWriter pixels(row);
        pixels.light(layout.left);
        for (int x = 0; x < symbol.size(); x += 8) {
            const auto modules = unsigned(words[x / 64] >> (x % 64) & 0xFF);
            const int count = std::min(8, symbol.size() - x);
            pixels.put(table[modules] >> ((8 - count) * layout.modulePixels), count * layout.modulePixels);
        }
        pixels.finish();
        return;
    }
    const std::uint64_t* words = symbol.row(y);
    for (int w = 0; w < symbol.wordsPerRow(); ++w) {
        std::uint64_t dark = words[w];
        while (dark != 0) {
            const int start = std::countr_zero(dark);
            const std::uint64_t rest = ~(dark >> start);
            const int length = rest == 0 ? 64 - start : std::countr_zero(rest);
            const int from = layout.left + (w * 64 + start) * layout.modulePixels;
            clearPixels(row, from, from + length * layout.modulePixels);
            dark = length + start >= 64 ? 0 : dark & (~std::uint64_t(0) << (start + length));
        }
    }
}

// Each thread keeps its pixel rows between charts.
struct RowBuffers {
    std::vector<std::uint8_t> white;
    std::vector<std::uint8_t> modules;  // one packed row per row of modules
    BilevelPicture picture;
};

// The symbol for a chart; text that no symbol holds is a request the service cannot serve.
QrSymbol encodeChartSymbol(std::string_view payload, Charset charset, EcLevel level)
{
    try {
        return encodeQr(payload, charset, level);
    } catch (const QrError& error) {
        if (error.kind() != QrError::Kind::DoesNotFit)
            throw;
        throw ChartRefusal(TextTooLong{level, largestSymbolHolds(payload, charset, level)});
    }
}

}  // namespace

ChartLayout layoutChart(int width, int height, int symbolModules, int margin, int marginPixels)
{
    const int side = std::min(width, height) - 2 * marginPixels;
    const int totalModules = symbolModules + 2 * margin;
    if (totalModules > side)
        throw ChartRefusal(SymbolDoesNotFit{width, height, totalModules + 2 * marginPixels});
    ChartLayout layout;
    // Whole pixels per module only: a fractional scale blurs module edges for scanners.
    layout.modulePixels = side / totalModules;
    const int symbolPixels = symbolModules * layout.modulePixels;
    layout.left = (width - symbolPixels) / 2;
    layout.top = (height - symbolPixels) / 2;
    return layout;
}

std::string renderChart(const ChartQuery& query)
{
    if (query.format == ChartFormat::Validate)
        throw std::invalid_argument("renderChart: chof=validate asks for no picture");
    const std::string payload = payloadBytes(query.text, query.charset);
    const QrSymbol symbol = encodeChartSymbol(payload, query.charset, query.level);
    const ChartLayout layout = layoutChart(query.width, query.height, symbol.size(), query.margin, query.marginPixels);
    if (query.format == ChartFormat::Svg || query.format == ChartFormat::Eps) {
        const ModuleGrid grid{symbol.size(), QrSymbol::kMaxWordsPerRow, symbol.row(0)};
        if (query.format == ChartFormat::Eps)
            return writeEps(grid, layout, query.width, query.height, query.colours);
        return writeSvg(grid, layout, query.width, query.height, query.colours);
    }

    thread_local RowBuffers buffers;
    const std::size_t bytesPerRow = std::size_t(query.width + 7) / 8;
    buffers.white.assign(bytesPerRow, 0xFF);
    buffers.modules.resize(bytesPerRow * std::size_t(symbol.size()));
    BilevelPicture& picture = buffers.picture;
    picture.width = query.width;
    picture.height = query.height;
    picture.rows.assign(std::size_t(query.height), buffers.white.data());
    for (int y = 0; y < symbol.size(); ++y) {
        std::uint8_t* row = buffers.modules.data() + std::size_t(y) * bytesPerRow;
        drawModuleRow(symbol, y, layout, row, bytesPerRow);
        for (int k = 0; k < layout.modulePixels; ++k)
            picture.rows[std::size_t(layout.top + y * layout.modulePixels + k)] = row;
    }
    // A module pixel shows the modules' colour laid on the background, as the SVG draws it.
    if (query.format == ChartFormat::Gif)
        return writeTwoColourGif(picture, query.colours.painted());
    if (query.format == ChartFormat::Jpeg)
        return writeTwoColourJpeg(picture, query.colours);
    if (!query.colours.isDefault())
        return writeTwoColourPng(picture, query.colours.painted());
    return writeBilevelPng(picture);
}

const char* contentTypeOf(ChartFormat format)
{
    switch (format) {
    case ChartFormat::Png: return "image/png";
    case ChartFormat::Gif: return "image/gif";
    case ChartFormat::Svg: return "image/svg+xml";
    case ChartFormat::Jpeg: return "image/jpeg";
    case ChartFormat::Eps: return "application/postscript";
    case ChartFormat::Validate: return "text/plain; charset=utf-8";
    }
    return "image/png";
}

std::vector<std::string> chartProblems(const ChartQueryCheck& check)
{
    std::vector<std::string> problems = check.problems;
    const ChartQuery& query = check.query;
    if (!check.ok(ChartQueryCheck::kText | ChartQueryCheck::kCharset))
        return problems;
    std::string payload;
    try {
        payload = payloadBytes(query.text, query.charset);
    } catch (const BadRequest& error) {
        problems.emplace_back(error.what());
        return problems;
    }
    if (!check.ok(ChartQueryCheck::kLevelAndMargin))
        return problems;
    std::optional<QrSymbol> symbol;
    try {
        symbol.emplace(encodeChartSymbol(payload, query.charset, query.level));
    } catch (const BadRequest& error) {
        problems.emplace_back(error.what());
        return problems;
    }
    if (!check.ok(ChartQueryCheck::kSize))
        return problems;
    try {
        layoutChart(query.width, query.height, symbol->size(), query.margin, query.marginPixels);
    } catch (const BadRequest& error) {
        problems.emplace_back(error.what());
    }
    return problems;
}

std::string renderChartRequest(std::string_view formEncoded)
{
    return renderChart(parseChartQuery(formEncoded));
}

}  // namespace chartd
