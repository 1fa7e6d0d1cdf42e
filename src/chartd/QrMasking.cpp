#include "QrMasking.h"

#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace chartd {
namespace {

constexpr int kMasks = 8;
constexpr int kPadding = 4;  // light modules kept on each side of a line: the quiet zone next to it
constexpr int kMaxVersion = 40;

// The QR standard's mask conditions: a data module at (row, column) flips where this holds.
bool flips(int mask, int row, int column)
{
    const int i = row;
    const int j = column;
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

// Without a popcount instruction in the baseline x86-64 target, std::popcount becomes a library
// call; this is as fast and stays inline.
int popcount(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
}

// A line of modules as bits, position p holding module p - kPadding; one word covers lines of up
// to 56 modules (versions 1 to 9), three words the largest symbols.
template <int W>
struct Line {
    std::array<std::uint64_t, W> words{};

    void set(int position) { words[std::size_t(position) / 64] |= std::uint64_t(1) << (position % 64); }

    // Bit p of the result is bit p + k of this line (k from 1 to 63).
    Line after(int k) const
    {
        Line out;
        for (int j = 0; j < W; ++j) {
            out.words[j] = words[j] >> k;
            if (j + 1 < W)
                out.words[j] |= words[j + 1] << (64 - k);
        }
        return out;
    }
    // Bit p of the result is bit p - 1 of this line.
    Line before() const
    {
        Line out;
        for (int j = 0; j < W; ++j) {
            out.words[j] = words[j] << 1;
            if (j > 0)
                out.words[j] |= words[j - 1] >> 63;
        }
        return out;
    }
    int count() const
    {
        int total = 0;
        for (const std::uint64_t word : words)
            total += popcount(word);
        return total;
    }
    friend Line operator&(Line a, const Line& b)
    {
        for (int j = 0; j < W; ++j)
            a.words[j] &= b.words[j];
        return a;
    }
    friend Line operator^(Line a, const Line& b)
    {
        for (int j = 0; j < W; ++j)
            a.words[j] ^= b.words[j];
        return a;
    }
    Line operator~() const
    {
        Line out;
        for (int j = 0; j < W; ++j)
            out.words[j] = ~words[j];
        return out;
    }
};

template <int W>
Line<W> range(int from, int to)
{
    Line<W> line;
    for (int p = from; p < to; ++p)
        line.set(p);
    return line;
}

// Per version: which data modules each mask flips, by row and by column.
template <int W>
struct MaskTables {
    std::array<std::vector<Line<W>>, kMasks> rows;
    std::array<std::vector<Line<W>>, kMasks> columns;
};

template <int W>
MaskTables<W> buildTables(const std::uint8_t* modules, int size)
{
    MaskTables<W> tables;
    for (int mask = 0; mask < kMasks; ++mask) {
        tables.rows[mask].resize(std::size_t(size));
        tables.columns[mask].resize(std::size_t(size));
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool data = (modules[y * size + x] & 0x80) == 0;
                if (data && flips(mask, y, x)) {
                    tables.rows[mask][std::size_t(y)].set(x + kPadding);
                    tables.columns[mask][std::size_t(x)].set(y + kPadding);
                }
            }
        }
    }
    return tables;
}

template <int W>
const MaskTables<W>& tablesFor(int version, const std::uint8_t* modules, int size)
{
    static std::array<std::once_flag, kMaxVersion + 1> once;
    static std::array<std::unique_ptr<MaskTables<W>>, kMaxVersion + 1> tables;
    std::call_once(once[std::size_t(version)], [&] {
        tables[std::size_t(version)] = std::make_unique<MaskTables<W>>(buildTables<W>(modules, size));
    });
    return *tables[std::size_t(version)];
}

template <int W>
struct Scorer {
    explicit Scorer(int size)
        : runStarts(range<W>(kPadding, kPadding + size - 4)),
          blockStarts(range<W>(kPadding, kPadding + size - 1)),
          patternStarts(range<W>(0, size + 2 * kPadding - 10))
    {
    }

    // Runs of five or more and finder-like patterns along one line.
    int lineScore(const Line<W>& dark) const
    {
        const Line<W> same = ~(dark ^ dark.after(1));
        const Line<W> five = same & same.after(1) & same.after(2) & same.after(3) & runStarts;
        int score = five.count() + 2 * (five & ~five.before()).count();

        // dark light dark dark dark light dark, then four light; and mirrored. Positions past the
        // padded line are zero, so "not dark" counts as light there too; patternStarts keeps every
        // candidate inside the padding.
        std::array<Line<W>, 11> at;
        at[0] = dark;
        for (int k = 1; k < 11; ++k)
            at[std::size_t(k)] = dark.after(k);
        const Line<W> core = at[0] & ~at[1] & at[2] & at[3] & at[4] & ~at[5] & at[6];
        const Line<W> forward = core & ~at[7] & ~at[8] & ~at[9] & ~at[10] & patternStarts;
        const Line<W> backward =
            ~at[0] & ~at[1] & ~at[2] & ~at[3] & at[4] & ~at[5] & at[6] & at[7] & at[8] & ~at[9] & at[10] & patternStarts;
        return score + 40 * (forward.count() + backward.count());
    }

    // 2x2 blocks of one colour whose top row is `top`.
    int blockScore(const Line<W>& top, const Line<W>& bottom) const
    {
        const Line<W> blocks = ~(top ^ top.after(1)) & ~(bottom ^ bottom.after(1)) & ~(top ^ bottom) & blockStarts;
        return 3 * blocks.count();
    }


    Line<W> runStarts;
    Line<W> blockStarts;
    Line<W> patternStarts;
};

template <int W>
int choose(const std::uint8_t* modules, int version, int size)
{
    const MaskTables<W>& tables = tablesFor<W>(version, modules, size);
    // The symbol without any mask: undo mask 0 on the data modules.
    const auto lines = std::size_t(size);
    std::vector<Line<W>> rows(lines);
    std::vector<Line<W>> columns(lines);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (modules[y * size + x] & 1) {
                rows[std::size_t(y)].set(x + kPadding);
                columns[std::size_t(x)].set(y + kPadding);
            }
        }
    }
    for (int i = 0; i < size; ++i) {
        rows[std::size_t(i)] = rows[std::size_t(i)] ^ tables.rows[0][std::size_t(i)];
        columns[std::size_t(i)] = columns[std::size_t(i)] ^ tables.columns[0][std::size_t(i)];
    }

    const Scorer<W> scorer(size);
    const int total = size * size;
    int best = 0;
    int bestScore = std::numeric_limits<int>::max();
    std::vector<Line<W>> masked(lines);
    for (int mask = 0; mask < kMasks; ++mask) {
        int score = 0;
        int dark = 0;
        for (int y = 0; y < size; ++y) {
            masked[std::size_t(y)] = rows[std::size_t(y)] ^ tables.rows[mask][std::size_t(y)];
            dark += masked[std::size_t(y)].count();
            score += scorer.lineScore(masked[std::size_t(y)]);
            if (y > 0)
                score += scorer.blockScore(masked[std::size_t(y) - 1], masked[std::size_t(y)]);
        }
        for (int x = 0; x < size; ++x)
            score += scorer.lineScore(columns[std::size_t(x)] ^ tables.columns[mask][std::size_t(x)]);
        // 10 points for every full 5 % that the dark share lies away from half.
        const int deviation = dark * 20 - total * 10;
        score += 10 * ((deviation < 0 ? -deviation : deviation) / total);
        if (score < bestScore) {
            bestScore = score;
            best = mask;
        }
    }
    return best;
}

// The 15 format information bits for a level and mask: BCH(15, 5) code, XOR 0x5412.
int formatBits(EcLevel level, int mask)
{
    static constexpr int kLevelBits[] = {1, 0, 3, 2};  // L, M, Q, H
    const int data = kLevelBits[int(level)] << 3 | mask;
    int remainder = data;
    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    return (data << 10 | remainder) ^ 0x5412;
}

void writeFormat(std::vector<std::uint8_t>& out, int size, EcLevel level, int mask)
{
    const int bits = formatBits(level, mask);
    auto put = [&](int x, int y, int i) { out[std::size_t(y) * std::size_t(size) + std::size_t(x)] = std::uint8_t(bits >> i & 1); };
    // Beside the top-left finder.
    for (int i = 0; i <= 5; ++i)
        put(8, i, i);
    put(8, 7, 6);
    put(8, 8, 7);
    put(7, 8, 8);
    for (int i = 9; i < 15; ++i)
        put(14 - i, 8, i);
    // The copy split between the top-right and bottom-left finders.
    for (int i = 0; i < 8; ++i)
        put(size - 1 - i, 8, i);
    for (int i = 8; i < 15; ++i)
        put(8, size - 15 + i, i);
}

template <int W>
std::vector<std::uint8_t> remaskWith(const std::uint8_t* modules, int version, int size, int mask, EcLevel level)
{
    const MaskTables<W>& tables = tablesFor<W>(version, modules, size);
    std::vector<std::uint8_t> out(std::size_t(size) * std::size_t(size));
    for (int y = 0; y < size; ++y) {
        const Line<W> flip = tables.rows[0][std::size_t(y)] ^ tables.rows[std::size_t(mask)][std::size_t(y)];
        const std::uint8_t* in = modules + std::size_t(y) * std::size_t(size);
        std::uint8_t* row = out.data() + std::size_t(y) * std::size_t(size);
        for (int x = 0; x < size; ++x) {
            const int p = x + kPadding;
            row[x] = std::uint8_t((in[x] & 1) ^ (flip.words[std::size_t(p / 64)] >> (p % 64) & 1));
        }
    }
    writeFormat(out, size, level, mask);
    return out;
}

}  // namespace

int chooseMask(const std::uint8_t* modules, int version, int size)
{
    if (size + 2 * kPadding <= 64)
        return choose<1>(modules, version, size);
    return choose<3>(modules, version, size);
}

std::vector<std::uint8_t> remask(const std::uint8_t* modules, int version, int size, int mask, EcLevel level)
{
    if (size + 2 * kPadding <= 64)
        return remaskWith<1>(modules, version, size, mask, level);
    return remaskWith<3>(modules, version, size, mask, level);
}

}  // namespace chartd
