#pragma once

#include "QrParameters.h"
#include "QrSymbol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chartd {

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

// The rows and the columns of one symbol as padded lines, `words` words each.
struct ModuleLines {
    int size = 0;
    int words = 1;
    std::array<std::uint64_t, std::size_t(QrSymbol::kMaxSize) * kMaxLineWords> rows{};
    std::array<std::uint64_t, std::size_t(QrSymbol::kMaxSize) * kMaxLineWords> columns{};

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

    // The data modules' positions (y * 256 + x) in the order the codeword bits fill them, most
    // significant bit of the first codeword first. Holds whole codewords and the remainder bits
    // that follow them (0 to 7, left light before masking).
    const std::vector<std::uint16_t>& dataModules() const { return m_dataModules; }
    int codewords() const { return int(m_dataModules.size() / 8); }

    // The symbol with only its function patterns drawn: finders with their separators, timing
    // patterns, alignment patterns, version information (version 7 and up) and the dark module;
    // data and format modules light.
    const ModuleLines& functionPatterns() const { return m_function; }

    // Padded lines in which bit set means: a data module that `mask` (0 .. 7) flips.
    const std::uint64_t* maskRow(int mask, int y) const { return line(m_maskRows, mask, y); }
    const std::uint64_t* maskColumn(int mask, int x) const { return line(m_maskColumns, mask, x); }

    // Makes dark the format modules that are dark for this level and mask; the lines must hold
    // them light.
    void drawFormat(ModuleLines& lines, EcLevel level, int mask) const;
    void drawFormat(QrSymbol& symbol, EcLevel level, int mask) const;

    explicit QrLayout(int version);

private:
    const std::uint64_t* line(const std::vector<std::uint64_t>& lines, int mask, int i) const
    {
        return lines.data() + (std::size_t(mask) * std::size_t(m_size) + std::size_t(i)) * std::size_t(m_words);
    }

    int m_version;
    int m_size;
    int m_words;
    ModuleLines m_function;
    std::vector<std::uint16_t> m_dataModules;
    std::vector<std::uint64_t> m_maskRows;     // 8 masks x size rows x words
    std::vector<std::uint64_t> m_maskColumns;  // 8 masks x size columns x words
};

// The 15 format information bits for a level and mask (BCH code, XOR 0x5412).
int formatBits(EcLevel level, int mask);

}  // namespace chartd
