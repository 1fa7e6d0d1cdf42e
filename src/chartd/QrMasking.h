#pragma once

#include "QrParameters.h"

#include <cstdint>
#include <vector>

namespace chartd {

// Data masks of QR symbols, for symbols that libqrencode drew with mask 0.
//
// modules: size * size bytes, row after row, as libqrencode marks them: bit 0 set for a dark
// module, bit 7 set for a module outside the data area (finder, separator, timing, alignment,
// format and version information, the dark module). version: 1 .. 40, size 17 + 4 * version.
// Both functions are thread-safe; the first symbol of each version builds that version's tables.

// The mask (0 .. 7) that gives the symbol the lowest penalty score of the QR standard: runs of
// five or more equal modules, 2x2 blocks of one colour, finder-like 1:1:3:1:1 patterns beside
// four light modules (the quiet zone counting as light), and a dark share away from half.
// Ties go to the lower mask number.
int chooseMask(const std::uint8_t* modules, int version, int size);

// The symbol with `mask` instead of mask 0, as size * size bytes, 1 dark and 0 light: the data
// modules flipped where the two masks differ, and the format information rewritten for the level
// and mask.
std::vector<std::uint8_t> remask(const std::uint8_t* modules, int version, int size, int mask, EcLevel level);

}  // namespace chartd
