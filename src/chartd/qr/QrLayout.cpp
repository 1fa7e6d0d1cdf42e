#include "chartd/qr/QrLayout.h"

#include "chartd/qr/QrMaskedLines.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace chartd {
namespace {

constexpr int kMaxVersion = 40;

// The QR standard's mask conditions: a data module in row i, column j flips where this holds.
bool flips(int mask, int i, int j)
{
    switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

// Centres of the alignment patterns along either axis: 6, then evenly spaced (by an even step) up
// to size - 7. Version 1 has none.
std::vector<int> alignmentCentres(int version, int size)
{
    if (version == 1)
        return {};
    const int count = version / 7 + 2;
    const int gaps = count - 1;
    // The step is the span divided by the gaps, rounded up to even; version 32 is the standard's
    // one exception.
    const int step = version == 32 ? 26 : (size - 13 + 2 * gaps - 1) / (2 * gaps) * 2;
    std::vector<int> centres(std::size_t(count), 0);
    centres[0] = 6;
    for (int i = count - 1, at = size - 7; i >= 1; --i, at -= step)
        centres[std::size_t(i)] = at;
    return centres;
}

// The 18 version information bits (version 7 and up): BCH(18, 6) code.
int versionBits(int version)
{
    int remainder = version;
    for (int i = 0; i < 12; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25);
    return version << 12 | remainder;
}

// Where format bit i (0 .. 14) goes in the copy beside the top-left finder (copy 0) and in the
// copy split between the other two finders (copy 1).
struct Position {
    int x;
    int y;
};
Position formatPosition(int size, int copy, int i)
{
    if (copy == 0) {
        if (i <= 5)
            return {8, i};
        if (i == 6)
            return {8, 7};
        if (i == 7)
            return {8, 8};
        if (i == 8)
            return {7, 8};
        return {14 - i, 8};
    }
    if (i < 8)
        return {size - 1 - i, 8};
    return {8, size - 15 + i};
}

// A square grid of flags while the layout is built.
class Grid {
public:
    explicit Grid(int size) : m_size(size), m_cells(std::size_t(size) * std::size_t(size), 0) {}
    bool at(int x, int y) const { return m_cells[index(x, y)] != 0; }
    void set(int x, int y, bool value = true) { m_cells[index(x, y)] = value ? 1 : 0; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_size && y < m_size; }

private:
    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(m_size) + std::size_t(x); }
    int m_size;
    std::vector<std::uint8_t> m_cells;
};

}  // namespace

int formatBits(EcLevel level, int mask)
{
    static constexpr int kLevelBits[] = {1, 0, 3, 2};  // L, M, Q, H
    const int data = kLevelBits[int(level)] << 3 | mask;
    int remainder = data;
    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    return (data << 10 | remainder) ^ 0x5412;
}

QrLayout::QrLayout(int version) : m_version(version), m_size(17 + 4 * version), m_words(lineWords(m_size))
{
    const int size = m_size;
    Grid function(size);  // every module that is not data
    Grid dark(size);      // the dark function modules

    // Finders with their separators: rings at distance 0 .. 4 from the centre, dark at 0, 1 and 3.
    for (const Position centre : {Position{3, 3}, Position{size - 4, 3}, Position{3, size - 4}}) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = centre.x + dx;
                const int y = centre.y + dy;
                if (!function.inside(x, y))
                    continue;
                const int ring = std::max(std::abs(dx), std::abs(dy));
                function.set(x, y);
                dark.set(x, y, ring != 2 && ring != 4);
            }
        }
    }
    // Timing patterns between the finders.
    for (int i = 8; i < size - 8; ++i) {
        function.set(i, 6);
        dark.set(i, 6, i % 2 == 0);
        function.set(6, i);
        dark.set(6, i, i % 2 == 0);
    }
    // Alignment patterns, except at the three corners where the finders lie.
    const std::vector<int> centres = alignmentCentres(version, size);
    const std::size_t last = centres.empty() ? 0 : centres.size() - 1;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        for (std::size_t j = 0; j < centres.size(); ++j) {
            if ((i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0))
                continue;
            const int cx = centres[j];
            const int cy = centres[i];
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    function.set(cx + dx, cy + dy);
                    dark.set(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
                }
            }
        }
    }
    // Format information (drawn per mask) and the dark module beside it.
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 0; i < 15; ++i) {
            const Position p = formatPosition(size, copy, i);
            function.set(p.x, p.y);
            m_formatModules[std::size_t(copy * 15 + i)] = {std::uint8_t(p.x), std::uint8_t(p.y)};
        }
    }
    function.set(8, size - 8);
    dark.set(8, size - 8);
    // Version information: two 6 x 3 blocks, bit i at (size - 11 + i % 3, i / 3) and mirrored.
    if (version >= 7) {
        const int bits = versionBits(version);
        for (int i = 0; i < 18; ++i) {
            const int a = size - 11 + i % 3;
            const int b = i / 3;
            const bool bit = (bits >> i & 1) != 0;
            function.set(a, b);
            dark.set(a, b, bit);
            function.set(b, a);
            dark.set(b, a, bit);
        }
    }

    m_function.clear(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (dark.at(x, y))
                m_function.setDark(x, y);
        }
    }

    // The data modules in pairs of columns from the right, upwards then downwards in turn,
    // stepping over the vertical timing pattern.
    std::vector<Position> data;
    for (int right = size - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        const bool upward = ((right + 1) & 2) == 0;
        for (int step = 0; step < size; ++step) {
            const int y = upward ? size - 1 - step : step;
            for (int x = right; x >= right - 1; --x) {
                if (!function.at(x, y))
                    data.push_back({x, y});
            }
        }
    }

    for (int level = 0; level < 4; ++level) {
        std::map<std::uint32_t, std::uint64_t> rows;
        std::map<std::uint32_t, std::uint64_t> columns;
        for (int mask = 0; mask < kQrMasks; ++mask) {
            const int bits = formatBits(EcLevel(level), mask);
            for (std::size_t i = 0; i < m_formatModules.size(); ++i) {
                if ((bits >> (i % 15) & 1) == 0)
                    continue;
                const int px = m_formatModules[i][0] + kLinePadding;
                const int py = m_formatModules[i][1] + kLinePadding;
                rows[std::uint32_t(at(m_formatModules[i][1], px / 64)) + std::uint32_t(mask)] |= std::uint64_t(1) << (px % 64);
                columns[std::uint32_t(at(m_formatModules[i][0], py / 64)) + std::uint32_t(mask)] |= std::uint64_t(1) << (py % 64);
            }
        }
        m_formatRows[std::size_t(level)].assign(rows.begin(), rows.end());
        m_formatColumns[std::size_t(level)].assign(columns.begin(), columns.end());
    }

    for (const Position p : data) {
        const int px = p.x + kLinePadding;
        m_dataSlots.push_back(std::uint32_t((p.y * m_words + px / 64) << 6 | px % 64));
    }

    const std::size_t tableWords = std::size_t(size) * std::size_t(m_words) * kQrMasks;
    m_maskRows.assign(tableWords, 0);
    m_maskColumns.assign(tableWords, 0);
    for (const Position p : data) {
        const int px = p.x + kLinePadding;
        const int py = p.y + kLinePadding;
        for (int mask = 0; mask < kQrMasks; ++mask) {
            if (!flips(mask, p.y, p.x))
                continue;
            m_maskRows[at(p.y, px / 64) + std::size_t(mask)] |= std::uint64_t(1) << (px % 64);
            m_maskColumns[at(p.x, py / 64) + std::size_t(mask)] |= std::uint64_t(1) << (py % 64);
        }
    }
}

const QrLayout& QrLayout::of(int version)
{
    if (version < 1 || version > kMaxVersion)
        throw std::invalid_argument("QrLayout: the version must be 1 to 40");
    static std::array<std::once_flag, kMaxVersion + 1> once;
    static std::array<std::unique_ptr<const QrLayout>, kMaxVersion + 1> layouts;
    std::call_once(once[std::size_t(version)], [version] { layouts[std::size_t(version)] = std::make_unique<QrLayout>(version); });
    return *layouts[std::size_t(version)];
}

void QrLayout::drawFormats(QrMaskedLines& lines, EcLevel level) const
{
    for (const auto& [element, bits] : m_formatRows[std::size_t(level)])
        lines.rows[element] |= bits;
    for (const auto& [element, bits] : m_formatColumns[std::size_t(level)])
        lines.columns[element] |= bits;
}

void QrLayout::drawFormat(QrSymbol& symbol, EcLevel level, int mask) const
{
    const int bits = formatBits(level, mask);
    for (std::size_t i = 0; i < m_formatModules.size(); ++i)
        symbol.setDark(m_formatModules[i][0], m_formatModules[i][1], (bits >> (i % 15) & 1) != 0);
}

}  // namespace chartd
