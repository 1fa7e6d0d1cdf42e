#pragma once

#include "chartd/qr/QrParameters.h"

#include <cstdint>
#include <string_view>

namespace chartd {

// Codewords of the largest symbol (version 40).
inline constexpr int kQrMaxCodewords = 3706;

// The data codewords for the payload: its segments (see planSegments), with the ECI designator 26
// first for a UTF-8 payload with any byte above 0x7F, then the terminator and padding. Fills `data`
// (room for kQrMaxCodewords bytes) and returns the smallest version (1 .. 40) that holds them at
// the level; 0 when none does.
int writeDataCodewords(std::string_view payload, Charset charset, EcLevel level, std::uint8_t* data);

// Splits the version's data codewords into its blocks, adds each block's error correction
// (Reed-Solomon) and interleaves them into `out` (room for all the version's codewords): the first
// data codeword of each block, then the second, ..., then the error correction codewords likewise.
void addErrorCorrection(const std::uint8_t* data, int version, EcLevel level, std::uint8_t* out);

}  // namespace chartd
