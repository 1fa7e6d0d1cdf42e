#include "QrMasking.h"

#include <array>
#include <cstdlib>
#include <limits>

namespace chartd {
namespace {

constexpr int kMasks = 8;
constexpr int kRunPoints = 3;
constexpr int kBlockPoints = 3;
constexpr int kFinderPoints = 40;
constexpr int kBalancePoints = 10;

// Without a popcount instruction in the baseline x86-64 target, std::popcount becomes a library
// call; this is as fast and stays inline.
int popcount(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
}

// A padded line of W words (see kLinePadding), as a bit set over positions 0 .. 64 W - 1.
template <int W>
struct Line {
    std::array<std::uint64_t, W> words{};

    static Line load(const std::uint64_t* from)
    {
        Line line;
        for (int j = 0; j < W; ++j)
            line.words[std::size_t(j)] = from[j];
        return line;
    }
    static Line range(int from, int to)
    {
        Line line;
        for (int p = from; p < to; ++p)
            line.words[std::size_t(p / 64)] |= std::uint64_t(1) << (p % 64);
        return line;
    }

    bool test(int p) const { return (words[std::size_t(p / 64)] >> (p % 64) & 1) != 0; }

    // Bit p of the result is bit p + k of this line (k 1 .. 63); 0 past the end.
    Line after(int k) const
    {
        Line out;
        for (int j = 0; j < W; ++j) {
            out.words[std::size_t(j)] = words[std::size_t(j)] >> k;
            if (j + 1 < W)
                out.words[std::size_t(j)] |= words[std::size_t(j + 1)] << (64 - k);
        }
        return out;
    }
    // Bit p of the result is bit p - k of this line (k 1 .. 63); 0 before the start.
    Line before(int k) const
    {
        Line out;
        for (int j = 0; j < W; ++j) {
            out.words[std::size_t(j)] = words[std::size_t(j)] << k;
            if (j > 0)
                out.words[std::size_t(j)] |= words[std::size_t(j - 1)] >> (64 - k);
        }
        return out;
    }
    bool any() const
    {
        std::uint64_t all = 0;
        for (const std::uint64_t word : words)
            all |= word;
        return all != 0;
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
            a.words[std::size_t(j)] &= b.words[std::size_t(j)];
        return a;
    }
    friend Line operator^(Line a, const Line& b)
    {
        for (int j = 0; j < W; ++j)
            a.words[std::size_t(j)] ^= b.words[std::size_t(j)];
        return a;
    }
    Line operator~() const
    {
        Line out;
        for (int j = 0; j < W; ++j)
            out.words[std::size_t(j)] = ~words[std::size_t(j)];
        return out;
    }
};

template <int W>
class Scorer {
public:
    explicit Scorer(int size)
        : m_size(size),
          m_runStarts(Line<W>::range(kLinePadding, kLinePadding + size - 4)),
          m_blockStarts(Line<W>::range(kLinePadding, kLinePadding + size - 1))
    {
    }

    // Rules 1 and 3 along one row or column.
    int lineScore(const Line<W>& dark) const
    {
        // Positions where five modules in a row have one colour: a run of length L >= 5 has L - 4
        // of them, the first of which starts the run; (L - 4) + 2 is the rule's 3 + (L - 5).
        const Line<W> same = ~(dark ^ dark.after(1));
        const Line<W> five = same & same.after(1) & same.after(2) & same.after(3) & m_runStarts;
        const int runs = five.count() + (kRunPoints - 1) * (five & ~five.before(1)).count();
        return runs + kFinderPoints * finderPatterns(dark);
    }

    // Rule 2 for the blocks whose top row is `top`.
    int blockScore(const Line<W>& top, const Line<W>& bottom) const
    {
        const Line<W> level = ~(top ^ bottom);
        const Line<W> blocks = level & level.after(1) & ~(top ^ top.after(1)) & m_blockStarts;
        return kBlockPoints * blocks.count();
    }

    // Rule 4 for the whole symbol.
    int balanceScore(int dark) const
    {
        const int total = m_size * m_size;
        const int deviation = std::abs(dark * 20 - total * 10);
        return kBalancePoints * ((deviation + total - 1) / total - 1);
    }

private:
    // Finder-like patterns along one line, each counted once per qualifying side. A pattern of run
    // width n starts at p with the last n modules of its left light run: light n, dark n, light n,
    // dark 3n, light n, dark n, light n, each inner run bounded by the next. Widths 1 to 3 are
    // matched as bit patterns; a line with a dark run of 12 or more, which a wider pattern needs,
    // is walked run by run instead.
    int finderPatterns(const Line<W>& dark) const
    {
        const Line<W> light = ~dark;  // the padding and everything past it is light
        const Line<W> dark2 = dark & dark.after(1);
        const Line<W> dark3 = dark2 & dark.after(2);
        const Line<W> dark6 = dark3 & dark3.after(3);
        const Line<W> light2 = light & light.after(1);
        const Line<W> light4 = light2 & light2.after(2);

        const Line<W> core1 = light & dark.after(1) & light.after(2) & dark3.after(3) & light.after(6) & dark.after(7) & light.after(8);
        int count = (core1 & light4.after(8)).count() + (core1 & light4.before(3)).count();
        if (!dark6.any())
            return count;
        if ((dark6 & dark6.after(6)).any())
            return walkedFinderPatterns(dark);

        const Line<W> light8 = light4 & light4.after(4);
        const Line<W> core2 =
            light2 & dark2.after(2) & light2.after(4) & dark6.after(6) & light2.after(12) & dark2.after(14) & light2.after(16);
        count += (core2 & light8.after(16)).count() + (core2 & light8.before(6)).count();
        const Line<W> dark9 = dark6 & dark3.after(6);
        if (!dark9.any())
            return count;

        const Line<W> light3 = light2 & light.after(2);
        const Line<W> light12 = light8 & light4.after(8);
        const Line<W> core3 =
            light3 & dark3.after(3) & light3.after(6) & dark9.after(9) & light3.after(18) & dark3.after(21) & light3.after(24);
        return count + (core3 & light12.after(24)).count() + (core3 & light12.before(9)).count();
    }

    // The same count for any width, from the lengths of the last seven runs each time a light run
    // ends; the quiet zone adds size light modules at either end.
    int walkedFinderPatterns(const Line<W>& dark) const
    {
        std::array<int, 7> runs{};  // runs[0] the run that just ended, runs[6] six runs before it
        int count = 0;
        auto push = [&](int length) {
            for (std::size_t i = 6; i > 0; --i)
                runs[i] = runs[i - 1];
            runs[0] = length;
        };
        auto patterns = [&] {
            const int n = runs[1];
            const bool core = n > 0 && runs[2] == n && runs[3] == 3 * n && runs[4] == n && runs[5] == n;
            return int(core && runs[0] >= 4 * n && runs[6] >= n) + int(core && runs[6] >= 4 * n && runs[0] >= n);
        };
        bool runDark = false;
        int length = m_size;  // the quiet zone before the first module
        for (int i = 0; i < m_size; ++i) {
            const bool d = dark.test(kLinePadding + i);
            if (d == runDark) {
                ++length;
                continue;
            }
            push(length);
            if (runDark == false)
                count += patterns();
            runDark = d;
            length = 1;
        }
        if (runDark) {
            push(length);
            length = 0;
        }
        push(length + m_size);
        return count + patterns();
    }

    int m_size;
    Line<W> m_runStarts;
    Line<W> m_blockStarts;
};

template <int W>
int scoreLines(const ModuleLines& lines)
{
    const Scorer<W> scorer(lines.size);
    int score = 0;
    int dark = 0;
    Line<W> previous;
    for (int y = 0; y < lines.size; ++y) {
        const Line<W> row = Line<W>::load(lines.row(y));
        dark += row.count();
        score += scorer.lineScore(row);
        if (y > 0)
            score += scorer.blockScore(previous, row);
        previous = row;
    }
    for (int x = 0; x < lines.size; ++x)
        score += scorer.lineScore(Line<W>::load(lines.column(x)));
    return score + scorer.balanceScore(dark);
}

int scoreLines(const ModuleLines& lines)
{
    switch (lines.words) {
    case 1: return scoreLines<1>(lines);
    case 2: return scoreLines<2>(lines);
    case 3: return scoreLines<3>(lines);
    default: return scoreLines<4>(lines);
    }
}

}  // namespace

int penaltyScore(const QrSymbol& symbol)
{
    ModuleLines lines;
    lines.size = symbol.size();
    lines.words = lineWords(symbol.size());
    for (int y = 0; y < symbol.size(); ++y) {
        for (int x = 0; x < symbol.size(); ++x) {
            if (symbol.dark(x, y))
                lines.setDark(x, y);
        }
    }
    return scoreLines(lines);
}

int chooseMask(const QrLayout& layout, const ModuleLines& unmasked, EcLevel level)
{
    const int size = layout.size();
    const int words = layout.words();
    int best = 0;
    int bestScore = std::numeric_limits<int>::max();
    ModuleLines masked;
    masked.size = size;
    masked.words = words;
    for (int mask = 0; mask < kMasks; ++mask) {
        for (int i = 0; i < size; ++i) {
            const std::uint64_t* row = unmasked.row(i);
            const std::uint64_t* column = unmasked.column(i);
            const std::uint64_t* flipRow = layout.maskRow(mask, i);
            const std::uint64_t* flipColumn = layout.maskColumn(mask, i);
            std::uint64_t* outRow = masked.row(i);
            std::uint64_t* outColumn = masked.column(i);
            for (int j = 0; j < words; ++j) {
                outRow[j] = row[j] ^ flipRow[j];
                outColumn[j] = column[j] ^ flipColumn[j];
            }
        }
        layout.drawFormat(masked, level, mask);
        const int score = scoreLines(masked);
        if (score < bestScore) {
            bestScore = score;
            best = mask;
        }
    }
    return best;
}

}  // namespace chartd
