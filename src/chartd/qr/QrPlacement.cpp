#include "chartd/qr/QrPlacement.h"

#include "chartd/qr/QrMaskedLines.h"

#include <algorithm>
#include <array>

namespace chartd {
namespace {

// Copies the rows (their first `words` words).
void copyRows(const ModuleLines& from, ModuleLines& to)
{
    to.size = from.size;
    to.words = from.words;
    std::copy_n(from.rows.begin(), std::size_t(from.size) * std::size_t(from.words), to.rows.begin());
}

// Draws the codewords' bits into the data modules of the rows.
void placeCodewords(const QrLayout& layout, const std::uint8_t* codewords, ModuleLines& lines)
{
    const std::uint32_t* slot = layout.dataSlots().data();
    std::uint64_t* rows = lines.rows.data();
    const int count = layout.codewords();
    for (int i = 0; i < count; ++i) {
        const unsigned byte = codewords[i];
        for (int b = 7; b >= 0; --b, ++slot)
            rows[*slot >> 6] |= std::uint64_t(byte >> b & 1) << (*slot & 63);
    }
}

// Bit j of word i moves to bit i of word j.
void transpose64(std::array<std::uint64_t, 64>& a)
{
    std::uint64_t keep = 0x00000000FFFFFFFFull;
    for (int j = 32; j != 0; j >>= 1, keep ^= keep << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const std::uint64_t t = ((a[std::size_t(k)] >> j) ^ a[std::size_t(k | j)]) & keep;
            a[std::size_t(k)] ^= t << j;
            a[std::size_t(k | j)] ^= t;
        }
    }
}

// Rebuilds the columns from the rows. The padded rows form a square of 64 * words lines (rows
// past the symbol light), cut into 64 x 64 tiles that are transposed one by one.
void columnsFromRows(ModuleLines& lines)
{
    const int words = lines.words;
    const int size = lines.size;
    for (int ty = 0; ty < words; ++ty) {
        for (int tx = 0; tx < words; ++tx) {
            std::array<std::uint64_t, 64> tile{};
            for (int k = 0; k < 64; ++k) {
                const int y = ty * 64 + k - kLinePadding;
                if (y >= 0 && y < size)
                    tile[std::size_t(k)] = lines.row(y)[tx];
            }
            transpose64(tile);
            for (int k = 0; k < 64; ++k) {
                const int x = tx * 64 + k - kLinePadding;
                if (x >= 0 && x < size)
                    lines.column(x)[ty] = tile[std::size_t(k)];
            }
        }
    }
}

}  // namespace

void drawUnmasked(const QrLayout& layout, const std::uint8_t* codewords, ModuleLines& lines)
{
    copyRows(layout.functionPatterns(), lines);
    placeCodewords(layout, codewords, lines);
    columnsFromRows(lines);
}

QrSymbol maskedSymbol(const QrLayout& layout, const ModuleLines& unmasked, EcLevel level, int mask)
{
    QrSymbol symbol(layout.version());
    const int size = layout.size();
    const int words = layout.words();
    for (int y = 0; y < size; ++y) {
        std::array<std::uint64_t, kMaxLineWords + 1> padded{};
        const std::uint64_t* row = unmasked.row(y);
        for (int j = 0; j < words; ++j)
            padded[std::size_t(j)] = row[j] ^ layout.maskRowWords(y, j)[mask];
        std::uint64_t* out = symbol.row(y);
        for (int j = 0; j < symbol.wordsPerRow(); ++j)
            out[j] = padded[std::size_t(j)] >> kLinePadding | padded[std::size_t(j + 1)] << (64 - kLinePadding);
        if (size % 64 != 0)
            out[symbol.wordsPerRow() - 1] &= (std::uint64_t(1) << (size % 64)) - 1;
    }
    layout.drawFormat(symbol, level, mask);
    return symbol;
}

}  // namespace chartd
