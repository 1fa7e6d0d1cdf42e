#include "chartd/qr/QrMasking.h"

#include "chartd/qr/QrMaskedLines.h"
#include "chartd/qr/QrPenaltyLines.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string_view>

namespace chartd {
namespace {

bool hasAvx2()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool sideBySideWanted()
{
    static const bool wanted = [] {
        const char* forced = std::getenv("CHARTD_MASK_SCORING");
        return hasAvx2() && !(forced != nullptr && std::string_view(forced) == "plain");
    }();
    return wanted;
}

}  // namespace

bool scoreMaskedLinesSideBySide(const QrMaskedLines& lines, int* scores)
{
    return sideBySideWanted() && scoreMaskedLinesAvx2(lines, scores);
}

namespace {

void scoreMasks(const QrMaskedLines& lines, int* scores)
{
    if (!scoreMaskedLinesSideBySide(lines, scores))
        scoreAllMasks<std::uint64_t>(lines, scores);
}

}  // namespace

int penaltyScore(const QrSymbol& symbol)
{
    auto lines = std::make_unique<QrMaskedLines>();
    lines->size = symbol.size();
    lines->words = lineWords(symbol.size());
    std::fill(std::begin(lines->rows), std::end(lines->rows), 0);
    std::fill(std::begin(lines->columns), std::end(lines->columns), 0);
    for (int y = 0; y < symbol.size(); ++y) {
        for (int x = 0; x < symbol.size(); ++x) {
            if (!symbol.dark(x, y))
                continue;
            const int px = x + kLinePadding;
            const int py = y + kLinePadding;
            lines->rows[(y * lines->words + px / 64) * kQrMasks] |= std::uint64_t(1) << (px % 64);
            lines->columns[(x * lines->words + py / 64) * kQrMasks] |= std::uint64_t(1) << (py % 64);
        }
    }
    int score = 0;
    switch (lines->words) {
    case 1: scoreMaskedLines<1, std::uint64_t>(*lines, 0, &score); break;
    case 2: scoreMaskedLines<2, std::uint64_t>(*lines, 0, &score); break;
    case 3: scoreMaskedLines<3, std::uint64_t>(*lines, 0, &score); break;
    default: scoreMaskedLines<4, std::uint64_t>(*lines, 0, &score); break;
    }
    return score;
}

int chooseMask(const QrLayout& layout, const ModuleLines& unmasked, EcLevel level)
{
    thread_local QrMaskedLines masked;
    const int size = layout.size();
    const int words = layout.words();
    masked.size = size;
    masked.words = words;
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < words; ++j) {
            const std::uint64_t row = unmasked.row(i)[j];
            const std::uint64_t column = unmasked.column(i)[j];
            const std::uint64_t* flipRow = layout.maskRowWords(i, j);
            const std::uint64_t* flipColumn = layout.maskColumnWords(i, j);
            std::uint64_t* outRow = masked.rows + (i * words + j) * kQrMasks;
            std::uint64_t* outColumn = masked.columns + (i * words + j) * kQrMasks;
            for (int m = 0; m < kQrMasks; ++m) {
                outRow[m] = row ^ flipRow[m];
                outColumn[m] = column ^ flipColumn[m];
            }
        }
    }
    layout.drawFormats(masked, level);

    int scores[kQrMasks];
    scoreMasks(masked, scores);
    int best = 0;
    for (int mask = 1; mask < kQrMasks; ++mask) {
        if (scores[mask] < scores[best])
            best = mask;
    }
    return best;
}

}  // namespace chartd
