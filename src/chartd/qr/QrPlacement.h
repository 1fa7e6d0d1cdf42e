#pragma once

#include "chartd/qr/QrLayout.h"
#include "chartd/qr/QrParameters.h"
#include "chartd/qr/QrSymbol.h"

#include <cstdint>

namespace chartd {

// The version's function patterns with the codewords' bits drawn into its data modules, unmasked:
// fills both the rows and the columns of `lines`. codewords: all the version's codewords, data and
// error correction interleaved (see addErrorCorrection).
void drawUnmasked(const QrLayout& layout, const std::uint8_t* codewords, ModuleLines& lines);

// The finished symbol: the unmasked modules with the mask (0 .. 7) applied to the data modules and
// the format information (level and mask) drawn.
QrSymbol maskedSymbol(const QrLayout& layout, const ModuleLines& unmasked, EcLevel level, int mask);

}  // namespace chartd
