#pragma once

#include <cstdint>

namespace chartd {

// The error correction codewords of one QR block: the remainder of the data polynomial times
// x^degree divided by the standard's generator polynomial of that degree (roots 2^0 .. 2^(degree-1)
// in GF(256) modulo x^8 + x^4 + x^3 + x^2 + 1).
// data: length bytes (any length >= 0); degree: 1 .. 30; writes degree bytes to ecc.
// Thread-safe; the first block of each degree builds that degree's tables.
void reedSolomonRemainder(const std::uint8_t* data, int length, int degree, std::uint8_t* ecc);

}  // namespace chartd
