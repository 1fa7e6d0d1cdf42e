#pragma once

#include "chartd/qr/QrLayout.h"
#include "chartd/qr/QrParameters.h"
#include "chartd/qr/QrSymbol.h"

namespace chartd {

// The QR standard's penalty score of a whole symbol, its format and version information
// included, by the four rules as Project Nayuki's QR Code generator reads them:
// 1. in every row and column, each run of five or more modules of one colour: 3 points, plus 1
//    for each module past the fifth;
// 2. each 2x2 block of one colour (blocks may overlap): 3 points;
// 3. in every row and column, each dark-light-dark-light-dark sequence of whole runs in the
//    proportions 1:1:3:1:1 (any run width n) with a light run of at least n on one side and at
//    least 4n on the other, the light quiet zone beyond the edge counting: 40 points; 80 when both
//    sides hold 4n;
// 4. 10 points times the smallest k >= 0 for which the dark share lies within 50 % +- 5 % * (k + 1):
//    a share of 55 % gives 0, of 58 % 10 points, of 61 % 20 points.
int penaltyScore(const QrSymbol& symbol);

// The mask (0 .. 7) whose symbol has the lowest penalty score, each candidate scored with its own
// format information for `level`; ties go to the lower mask number.
// unmasked: the symbol before masking, its format modules light (as QrLayout::functionPatterns
// gives them, with the data modules drawn in). Thread-safe.
int chooseMask(const QrLayout& layout, const ModuleLines& unmasked, EcLevel level);

}  // namespace chartd
