#pragma once

#include "chartd/qr/QrParameters.h"
#include "chartd/qr/QrSymbol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace chartd {

struct QrMaskedLines;

// Lines of modules as the encoder and the mask scoring work on them: each row and each column of
// a symbol is a run of 64-bit words in which bit kLinePadding + i holds module i (1 dark), with at
// least kLinePadding light bits on either side, so that a pattern that reaches past the symbol's
// edge sees the light quiet zone there.
inline constexpr int kLinePadding = 12;
inline constexpr int kMaxLineWords = (QrSymbol::kMaxSize + 2 * kLinePadding + 63) / 64;

// Words per padded line for a symbol of `size` modules: 1 up to version 5, 4 from version 38.
constexpr int lineWords(int size)
{
    return (size + 2 * kLinePadding + 63) / 64;
}

// The rows and the columns of one symbol as padded lines, `words` words each. The storage is left
// uninitialised (it is large and written over as a whole); clear() makes every module light.
struct ModuleLines {
    int size = 0;
    int words = 1;
    std::array<std::uint64_t, std::size_t(QrSymbol::kMaxSize) * kMaxLineWords> rows;
    std::array<std::uint64_t, std::size_t(QrSymbol::kMaxSize) * kMaxLineWords> columns;

    void clear(int symbolSize)
    {
        size = symbolSize;
        words = lineWords(symbolSize);
        rows.fill(0);
        columns.fill(0);
    }

    std::uint64_t* row(int y) { return rows.data() + std::size_t(y) * std::size_t(words); }
    const std::uint64_t* row(int y) const { return rows.data() + std::size_t(y) * std::size_t(words); }
    std::uint64_t* column(int x) { return columns.data() + std::size_t(x) * std::size_t(words); }
    const std::uint64_t* column(int x) const { return columns.data() + std::size_t(x) * std::size_t(words); }

    // Makes the module at column x, row y dark in both views.
    void setDark(int x, int y)
    {
        const int px = x + kLinePadding;
        const int py = y + kLinePadding;
        row(y)[px / 64] |= std::uint64_t(1) << (px % 64);
        column(x)[py / 64] |= std::uint64_t(1) << (py % 64);
    }
};

// The fixed geometry of one QR version: where the function patterns lie and what they look like,
// which modules carry data and in which order, and which data modules each mask flips.
class QrLayout {
public:
    // The layout of version 1 .. 40, built at its first use; thread-safe.
    static const QrLayout& of(int version);

    int version() const { return m_version; }
    int size() const { return m_size; }
    int words() const { return m_words; }  // per padded line

    // Where each bit of the codewords goes, most significant bit of the first codeword first, in
    // the padded rows of a ModuleLines: word (y * words() + (kLinePadding + x) / 64) << 6 | bit
    // (kLinePadding + x) % 64. Holds whole codewords; the remainder bits after them (0 to 7) stay
    // light before masking.
    const std::vector<std::uint32_t>& dataSlots() const { return m_dataSlots; }
    int codewords() const { return int(m_dataSlots.size() / 8); }

    // The symbol with only its function patterns drawn: finders with their separators, timing
    // patterns, alignment patterns, version information (version 7 and up) and the dark module;
    // data and format modules light.
    const ModuleLines& functionPatterns() const { return m_function; }

    // Word j of padded row y (or column x) for each of the eight masks in turn: a bit set where a
    // data module lies that the mask flips.
    const std::uint64_t* maskRowWords(int y, int j) const { return m_maskRows.data() + at(y, j); }
    const std::uint64_t* maskColumnWords(int x, int j) const { return m_maskColumns.data() + at(x, j); }

    // Draws the format information for this level and mask.
    void drawFormat(QrSymbol& symbol, EcLevel level, int mask) const;
    // Makes dark, under each mask, the format modules that are dark for this level and that mask;
    // the lines must hold them light.
    void drawFormats(QrMaskedLines& lines, EcLevel level) const;

    explicit QrLayout(int version);

private:
    std::size_t at(int line, int word) const { return (std::size_t(line) * std::size_t(m_words) + std::size_t(word)) * 8; }

    int m_version;
    int m_size;
    int m_words;
    std::array<std::array<std::uint8_t, 2>, 30> m_formatModules;  // x, y of format bit i % 15, copy i / 15
    // Per level: the dark format modules under every mask, as (element of QrMaskedLines::rows or
    // ::columns, bits to set) with one entry per element.
    std::array<std::vector<std::pair<std::uint32_t, std::uint64_t>>, 4> m_formatRows;
    std::array<std::vector<std::pair<std::uint32_t, std::uint64_t>>, 4> m_formatColumns;
    ModuleLines m_function;
    std::vector<std::uint32_t> m_dataSlots;
    std::vector<std::uint64_t> m_maskRows;     // size rows x words x 8 masks
    std::vector<std::uint64_t> m_maskColumns;  // size columns x words x 8 masks
};

// The 15 format information bits for a level and mask (BCH code, XOR 0x5412).
int formatBits(EcLevel level, int mask);

}  // namespace chartd
