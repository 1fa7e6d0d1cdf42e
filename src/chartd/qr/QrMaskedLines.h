#pragma once

#include "chartd/qr/QrLayout.h"

#include <cstdint>

namespace chartd {

inline constexpr int kQrMasks = 8;

// The padded lines of one symbol under each of the eight masks, side by side: word j of row (or
// column) i under mask m is element (i * words + j) * 8 + m, so that neighbouring masks can be
// scored together. Plain data, shared between units built for different instruction sets.
struct QrMaskedLines {
    int size;
    int words;
    std::uint64_t rows[QrSymbol::kMaxSize * kMaxLineWords * kQrMasks];
    std::uint64_t columns[QrSymbol::kMaxSize * kMaxLineWords * kQrMasks];
};

// Penalty scores (see penaltyScore) of the eight masked symbols, four side by side in the vector
// unit of processors that have AVX2: scores[m] for mask m. Returns false, touching nothing, where
// this build or this processor lacks AVX2, or where the environment variable CHARTD_MASK_SCORING
// was "plain" when first called (read once), which forces the plain scorer: the two paths must
// choose alike, and tests run both on any processor.
bool scoreMaskedLinesSideBySide(const QrMaskedLines& lines, int* scores);

// The same, built with AVX2 instructions: call it only where the processor has them. Returns false
// where this build has no AVX2 unit.
bool scoreMaskedLinesAvx2(const QrMaskedLines& lines, int* scores);

}  // namespace chartd
