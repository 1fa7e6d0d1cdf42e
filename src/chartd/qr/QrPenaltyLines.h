#pragma once

// The penalty rules on padded bit lines (see penaltyScore in QrMasking.h), for one mask at a time
// (Lane = std::uint64_t) or several side by side (Lane = a vector of 64-bit lanes, one mask each).
// A unit that includes this may be built for another instruction set than the rest of chartd, so
// everything here has internal linkage and keeps to plain arrays: no copy compiled for one
// processor can stand in for another unit's.

#include "chartd/qr/QrMaskedLines.h"

#include <cstdint>

namespace chartd {
namespace {

// What a lane type offers besides the bitwise operators and shifts by a count; specialised by
// each unit for its vector type.
template <typename Lane>
struct LaneTraits;

template <>
struct LaneTraits<std::uint64_t> {
    static constexpr int kLanes = 1;
    static std::uint64_t load(const std::uint64_t* at) { return *at; }
    static std::uint64_t broadcast(std::uint64_t value) { return value; }
    static bool any(std::uint64_t value) { return value != 0; }
    static std::uint64_t lane(std::uint64_t value, int) { return value; }
    static void setLane(std::uint64_t& value, int, std::uint64_t to) { value = to; }
    // Per lane. Without a popcount instruction in the baseline x86-64 target a library call would
    // do it; this stays inline.
    static std::uint64_t count(std::uint64_t x)
    {
        x -= (x >> 1) & 0x5555555555555555ull;
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return (x * 0x0101010101010101ull) >> 56;
    }
};

// A padded line of W words (see kLinePadding) in each lane.
template <int W, typename Lane>
struct Line {
    using Traits = LaneTraits<Lane>;
    Lane words[W];

    static Line load(const std::uint64_t* first, int stride)
    {
        Line line;
        for (int j = 0; j < W; ++j)
            line.words[j] = Traits::load(first + j * stride);
        return line;
    }
    static Line range(int from, int to)
    {
        std::uint64_t bits[W] = {};
        for (int p = from; p < to; ++p)
            bits[p / 64] |= std::uint64_t(1) << (p % 64);
        Line line;
        for (int j = 0; j < W; ++j)
            line.words[j] = Traits::broadcast(bits[j]);
        return line;
    }

    // Bit p of the result is bit p + k of this line (k 1 .. 63); 0 past the end.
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
    // Bit p of the result is bit p - k of this line (k 1 .. 63); 0 before the start.
    Line before(int k) const
    {
        Line out;
        for (int j = 0; j < W; ++j) {
            out.words[j] = words[j] << k;
            if (j > 0)
                out.words[j] |= words[j - 1] >> (64 - k);
        }
        return out;
    }
    bool any() const
    {
        Lane all = words[0];
        for (int j = 1; j < W; ++j)
            all |= words[j];
        return Traits::any(all);
    }
    // Set bits per lane.
    Lane count() const
    {
        Lane total = Traits::count(words[0]);
        for (int j = 1; j < W; ++j)
            total += Traits::count(words[j]);
        return total;
    }
    Line<W, std::uint64_t> lane(int l) const
    {
        Line<W, std::uint64_t> out;
        for (int j = 0; j < W; ++j)
            out.words[j] = Traits::lane(words[j], l);
        return out;
    }
    bool test(int p) const { return (words[p / 64] >> (p % 64) & 1) != 0; }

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

// Finder-like patterns of any width along one line of one lane, from the lengths of the last seven
// runs each time a light run ends; the quiet zone adds size light modules at either end.
template <int W>
int walkedFinderPatterns(const Line<W, std::uint64_t>& dark, int size)
{
    int runs[7] = {};  // runs[0] the run that just ended, runs[6] six runs before it
    int count = 0;
    auto push = [&](int length) {
        for (int i = 6; i > 0; --i)
            runs[i] = runs[i - 1];
        runs[0] = length;
    };
    auto patterns = [&] {
        const int n = runs[1];
        const bool core = n > 0 && runs[2] == n && runs[3] == 3 * n && runs[4] == n && runs[5] == n;
        return int(core && runs[0] >= 4 * n && runs[6] >= n) + int(core && runs[6] >= 4 * n && runs[0] >= n);
    };
    bool runDark = false;
    int length = size;  // the quiet zone before the first module
    for (int i = 0; i < size; ++i) {
        const bool d = dark.test(kLinePadding + i);
        if (d == runDark) {
            ++length;
            continue;
        }
        push(length);
        if (!runDark)
            count += patterns();
        runDark = d;
        length = 1;
    }
    if (runDark) {
        push(length);
        length = 0;
    }
    push(length + size);
    return count + patterns();
}

// Running counts of one symbol per lane, weighted only at the end.
template <typename Lane>
struct PenaltyCounts {
    Lane fives;       // positions where five modules in a line have one colour
    Lane runStarts;   // runs of five or more
    Lane finders;     // finder-like patterns, per qualifying side
    Lane blocks;      // 2x2 blocks of one colour
    Lane dark;        // dark modules
};

template <int W, typename Lane>
class LineScorer {
public:
    using L = Line<W, Lane>;
    using Traits = LaneTraits<Lane>;

    explicit LineScorer(int size)
        : m_size(size),
          m_fiveStarts(L::range(kLinePadding, kLinePadding + size - 4)),
          m_blockStarts(L::range(kLinePadding, kLinePadding + size - 1))
    {
    }

    // Rules 1 and 3 along one row or column.
    void addLine(const L& dark, PenaltyCounts<Lane>& counts) const
    {
        // A run of length L >= 5 holds L - 4 windows of five, the first of which starts it:
        // (L - 4) + 2 is the rule's 3 + (L - 5).
        const L same = ~(dark ^ dark.after(1));
        const L five = same & same.after(1) & same.after(2) & same.after(3) & m_fiveStarts;
        counts.fives += five.count();
        counts.runStarts += (five & ~five.before(1)).count();
        counts.finders += finderPatterns(dark);
    }

    // Rule 2 for the blocks whose top row is `top`.
    void addBlocks(const L& top, const L& bottom, PenaltyCounts<Lane>& counts) const
    {
        const L level = ~(top ^ bottom);
        counts.blocks += (level & level.after(1) & ~(top ^ top.after(1)) & m_blockStarts).count();
    }

    // The weighted total of one lane, rule 4 included.
    int total(const PenaltyCounts<Lane>& counts, int lane) const
    {
        const auto value = [lane](const Lane& v) { return int(Traits::lane(v, lane)); };
        const int cells = m_size * m_size;
        int deviation = value(counts.dark) * 20 - cells * 10;
        deviation = deviation < 0 ? -deviation : deviation;
        // The dark share lies within 50 % +- 5 % * (k + 1) for the smallest such k.
        const int k = (deviation + cells - 1) / cells - 1;
        return value(counts.fives) + 2 * value(counts.runStarts) + 40 * value(counts.finders) +
               3 * value(counts.blocks) + 10 * k;
    }

private:
    // A pattern of run width n starts at p with the last n modules of its left light run: light n,
    // dark n, light n, dark 3n, light n, dark n, light n, each inner run bounded by the next. Widths
    // 1 to 3 are matched as bit patterns; a lane with a dark run of 12 or more, which a wider
    // pattern needs, is walked run by run instead.
    Lane finderPatterns(const L& dark) const
    {
        const L light = ~dark;  // the padding and everything past it is light
        const L dark2 = dark & dark.after(1);
        const L dark3 = dark2 & dark.after(2);
        const L dark6 = dark3 & dark3.after(3);
        const L light2 = light & light.after(1);
        const L light4 = light2 & light2.after(2);

        const L core1 = light & dark.after(1) & light.after(2) & dark3.after(3) & light.after(6) & dark.after(7) & light.after(8);
        Lane count = (core1 & light4.after(8)).count() + (core1 & light4.before(3)).count();
        if (!dark6.any())
            return count;

        const L light8 = light4 & light4.after(4);
        const L core2 =
            light2 & dark2.after(2) & light2.after(4) & dark6.after(6) & light2.after(12) & dark2.after(14) & light2.after(16);
        count += (core2 & light8.after(16)).count() + (core2 & light8.before(6)).count();
        const L dark9 = dark6 & dark3.after(6);
        if (dark9.any()) {
            const L light3 = light2 & light.after(2);
            const L light12 = light8 & light4.after(8);
            const L core3 =
                light3 & dark3.after(3) & light3.after(6) & dark9.after(9) & light3.after(18) & dark3.after(21) & light3.after(24);
            count += (core3 & light12.after(24)).count() + (core3 & light12.before(9)).count();
        }
        const L dark12 = dark6 & dark6.after(6);
        if (dark12.any()) {
            for (int l = 0; l < Traits::kLanes; ++l) {
                if (dark12.lane(l).any())
                    Traits::setLane(count, l, std::uint64_t(walkedFinderPatterns<W>(dark.lane(l), m_size)));
            }
        }
        return count;
    }

    int m_size;
    L m_fiveStarts;
    L m_blockStarts;
};

// Scores masks firstMask .. firstMask + lanes - 1 of the masked lines into scores[].
template <int W, typename Lane>
void scoreMaskedLines(const QrMaskedLines& lines, int firstMask, int* scores)
{
    using L = Line<W, Lane>;
    const LineScorer<W, Lane> scorer(lines.size);
    PenaltyCounts<Lane> counts{};
    L previous;
    for (int y = 0; y < lines.size; ++y) {
        const L row = L::load(lines.rows + y * W * kQrMasks + firstMask, kQrMasks);
        counts.dark += row.count();
        scorer.addLine(row, counts);
        if (y > 0)
            scorer.addBlocks(previous, row, counts);
        previous = row;
    }
    for (int x = 0; x < lines.size; ++x)
        scorer.addLine(L::load(lines.columns + x * W * kQrMasks + firstMask, kQrMasks), counts);
    for (int l = 0; l < LaneTraits<Lane>::kLanes; ++l)
        scores[firstMask + l] = scorer.total(counts, l);
}

template <typename Lane>
void scoreAllMasks(const QrMaskedLines& lines, int* scores)
{
    for (int first = 0; first < kQrMasks; first += LaneTraits<Lane>::kLanes) {
        switch (lines.words) {
        case 1: scoreMaskedLines<1, Lane>(lines, first, scores); break;
        case 2: scoreMaskedLines<2, Lane>(lines, first, scores); break;
        case 3: scoreMaskedLines<3, Lane>(lines, first, scores); break;
        default: scoreMaskedLines<4, Lane>(lines, first, scores); break;
        }
    }
}

}  // namespace
}  // namespace chartd
