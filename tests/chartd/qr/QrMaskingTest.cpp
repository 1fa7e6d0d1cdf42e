// Mask choice against libqrcodegen's own choice, and the penalty score against a plain count.
#include "chartd/qr/QrEncoder.h"
#include "chartd/qr/QrMaskedLines.h"
#include "chartd/qr/QrMasking.h"
#include "QrReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using chartd::QrSymbol;
using chartd::test::CorpusCase;

// The four rules counted the plain way, from the runs of each line: see penaltyScore's contract.
int plainPenalty(const QrSymbol& symbol)
{
    const int n = symbol.size();
    int score = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < n; ++a) {
            std::vector<std::pair<bool, int>> runs;  // colour (dark), length
            for (int b = 0; b < n; ++b) {
                const bool dark = pass == 0 ? symbol.dark(b, a) : symbol.dark(a, b);
                if (runs.empty() || runs.back().first != dark)
                    runs.push_back({dark, 0});
                ++runs.back().second;
            }
            for (const auto& [dark, length] : runs) {
                if (length >= 5)
                    score += 3 + (length - 5);
            }
            // The quiet zone: n light modules past either end.
            if (runs.front().first)
                runs.insert(runs.begin(), {false, 0});
            runs.front().second += n;
            if (runs.back().first)
                runs.push_back({false, 0});
            runs.back().second += n;
            for (std::size_t i = 0; i + 6 < runs.size(); i += 2) {
                const int w = runs[i + 1].second;
                if (runs[i + 2].second != w || runs[i + 3].second != 3 * w || runs[i + 4].second != w ||
                    runs[i + 5].second != w)
                    continue;
                const int left = runs[i].second;
                const int right = runs[i + 6].second;
                score += 40 * (int(left >= 4 * w && right >= w) + int(right >= 4 * w && left >= w));
            }
        }
    }
    for (int y = 0; y + 1 < n; ++y) {
        for (int x = 0; x + 1 < n; ++x) {
            const bool c = symbol.dark(x, y);
            if (symbol.dark(x + 1, y) == c && symbol.dark(x, y + 1) == c && symbol.dark(x + 1, y + 1) == c)
                score += 3;
        }
    }
    int dark = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x)
            dark += symbol.dark(x, y);
    }
    int k = 0;
    while (std::abs(dark * 20 - n * n * 10) > (k + 1) * n * n)
        ++k;
    return score + 10 * k;
}

QrSymbol randomSymbol(int version, double darkShare, std::mt19937& random)
{
    QrSymbol symbol(version);
    std::bernoulli_distribution dark(darkShare);
    for (int y = 0; y < symbol.size(); ++y) {
        for (int x = 0; x < symbol.size(); ++x)
            symbol.setDark(x, y, dark(random));
    }
    return symbol;
}

// Draws light w1, dark n, light n, dark 3n, light n, dark n, light w2 along row or column `line`
// from `start` (modules past the edge left out).
void drawFinderLike(QrSymbol& symbol, bool row, int line, int start, int n, int w1, int w2)
{
    const int widths[] = {w1, n, n, 3 * n, n, n, w2};
    int at = start;
    for (int r = 0; r < 7; ++r) {
        for (int i = 0; i < widths[r]; ++i, ++at) {
            if (at >= 0 && at < symbol.size())
                row ? symbol.setDark(at, line, r % 2 == 1) : symbol.setDark(line, at, r % 2 == 1);
        }
    }
}

// The production count works on whole lines at once and walks lines with very long dark runs one
// run at a time: random symbols of every size and darkness reach both, and drawn finder-like
// patterns of widths 1 to 6 meet the edges and the exact light widths where they start to count.
TEST(QrMasking, PenaltyScoreIsThePlainCountOfTheFourRules)
{
    std::mt19937 random(7);
    struct Case {
        std::string name;
        QrSymbol symbol;
    };
    std::vector<Case> cases;
    cases.push_back({"all light, version 1", QrSymbol(1)});
    QrSymbol allDark(40);
    for (int y = 0; y < allDark.size(); ++y) {
        for (int x = 0; x < allDark.size(); ++x)
            allDark.setDark(x, y, true);
    }
    cases.push_back({"all dark, version 40", allDark});
    for (int version : {1, 2, 5, 6, 9, 10, 21, 22, 27, 37, 38, 40}) {
        for (double share : {0.5, 0.2, 0.85, 0.97}) {
            cases.push_back({"random, version " + std::to_string(version) + ", dark share " + std::to_string(share),
                             randomSymbol(version, share, random)});
        }
    }
    for (int n = 1; n <= 6; ++n) {
        for (int version : {3, 8, 40}) {
            QrSymbol symbol = randomSymbol(version, 0.5, random);
            const int size = symbol.size();
            // Light sides just short of and just at what counts, at the edges and inside.
            drawFinderLike(symbol, true, 0, 0, n, n, 4 * n);
            drawFinderLike(symbol, true, 2, -n, n, n, 4 * n - 1);
            drawFinderLike(symbol, true, 4, size - 7 * n, n, 4 * n, n);
            drawFinderLike(symbol, true, 6, size - 8 * n, n, 4 * n - 1, n);
            drawFinderLike(symbol, false, 1, size / 3, n, 4 * n, 4 * n);
            drawFinderLike(symbol, false, 3, size / 4, n, n - 1 > 0 ? n - 1 : 1, 4 * n);
            drawFinderLike(symbol, false, size - 1, size - 8 * n - 1, n, 4 * n, n);
            drawFinderLike(symbol, false, size / 2, 1, n, 1, 4 * n);
            cases.push_back({"finder-like width " + std::to_string(n) + ", version " + std::to_string(version), symbol});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::penaltyScore(c.symbol), plainPenalty(c.symbol));
    }
}

// Where the processor has AVX2, chooseMask scores four masks side by side, one per vector lane;
// each lane must give the score of its own symbol, the slow path for very long dark runs included.
TEST(QrMasking, FourSymbolsScoredSideBySideScoreAsEachAlone)
{
    std::mt19937 random(5);
    for (const int version : {1, 5, 6, 21, 22, 37, 38, 40}) {
        SCOPED_TRACE(version);
        std::vector<QrSymbol> symbols;
        for (int m = 0; m < chartd::kQrMasks; ++m) {
            QrSymbol symbol = randomSymbol(version, m % 2 == 0 ? 0.5 : 0.9, random);
            drawFinderLike(symbol, true, m, m, 1 + m % 5, 4 * (1 + m % 5), 4 * (1 + m % 5));
            symbols.push_back(symbol);
        }
        auto lines = std::make_unique<chartd::QrMaskedLines>();
        lines->size = symbols[0].size();
        lines->words = chartd::lineWords(lines->size);
        std::fill(std::begin(lines->rows), std::end(lines->rows), 0);
        std::fill(std::begin(lines->columns), std::end(lines->columns), 0);
        for (int m = 0; m < chartd::kQrMasks; ++m) {
            for (int y = 0; y < lines->size; ++y) {
                for (int x = 0; x < lines->size; ++x) {
                    if (!symbols[std::size_t(m)].dark(x, y))
                        continue;
                    const int px = x + chartd::kLinePadding;
                    const int py = y + chartd::kLinePadding;
                    lines->rows[(y * lines->words + px / 64) * chartd::kQrMasks + m] |= std::uint64_t(1) << (px % 64);
                    lines->columns[(x * lines->words + py / 64) * chartd::kQrMasks + m] |= std::uint64_t(1) << (py % 64);
                }
            }
        }
        int scores[chartd::kQrMasks] = {};
        if (!chartd::scoreMaskedLinesSideBySide(*lines, scores))
            GTEST_SKIP() << "no AVX2 here, or the plain scorer forced";
        for (int m = 0; m < chartd::kQrMasks; ++m)
            EXPECT_EQ(scores[m], chartd::penaltyScore(symbols[std::size_t(m)])) << "lane " << m;
    }
}

// CHARTD_MASK_SCORING=plain turns the vector path off, so that the plain one is tested on every
// processor (this program runs twice, once with it).
TEST(QrMasking, ScoresOnThePathTheEnvironmentAsks)
{
    auto lines = std::make_unique<chartd::QrMaskedLines>();
    lines->size = 21;
    lines->words = chartd::lineWords(lines->size);
    std::fill(std::begin(lines->rows), std::end(lines->rows), 0);
    std::fill(std::begin(lines->columns), std::end(lines->columns), 0);
    int scores[chartd::kQrMasks] = {};
    const char* forced = std::getenv("CHARTD_MASK_SCORING");
    if (forced != nullptr && std::string(forced) == "plain")
        EXPECT_FALSE(chartd::scoreMaskedLinesSideBySide(*lines, scores));
#if defined(__GNUC__) && defined(__x86_64__)
    else if (__builtin_cpu_supports("avx2"))
        EXPECT_TRUE(chartd::scoreMaskedLinesSideBySide(*lines, scores));
#endif
    else
        GTEST_SKIP() << "no AVX2 here: the plain scorer is the only one";
}

// Each candidate is scored with its own format information; libqrcodegen reads the rules as
// penaltyScore does and keeps the lowest mask on a tie.
TEST(QrMasking, ChoosesTheMaskTheReferenceEncoderChooses)
{
    std::vector<CorpusCase> corpus = chartd::test::versionCorpus();
    for (CorpusCase& c : chartd::test::randomCorpus(300))
        corpus.push_back(std::move(c));
    for (const CorpusCase& c : corpus) {
        SCOPED_TRACE(c.name);
        const auto reference = chartd::test::referenceSymbol(c.payload, c.charset, c.level, -1);
        ASSERT_TRUE(reference);
        const QrSymbol ours = chartd::encodeQr(c.payload, c.charset, c.level);
        ASSERT_EQ(ours.size(), reference->size);
        int differences = 0;
        for (int y = 0; y < ours.size(); ++y) {
            for (int x = 0; x < ours.size(); ++x)
                differences += ours.dark(x, y) != reference->at(x, y);
        }
        EXPECT_EQ(differences, 0);
    }
}

}  // namespace
