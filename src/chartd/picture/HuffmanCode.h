#pragma once

// Huffman codes for deflate: code lengths from symbol counts, limited in depth, and the canonical
// codes for those lengths; deflate's fixed codes.
#include "chartd/picture/DeflateFormat.h"

#include <array>
#include <cstdint>

namespace chartd::deflate {

// The symbols in use, in ascending order, for walking a code without its unused symbols.
struct UsedSymbols {
    std::array<std::uint16_t, kLiteralLengthSymbols> symbols;
    int count = 0;
};

// Huffman code lengths for `symbols` frequencies, none above maxBits (1 .. 15), 0 for symbols never
// used; `used` gets the symbols in use. When the plain Huffman code runs too deep the frequencies
// are flattened and the code built again. One symbol in use gets length 1. symbols: 1 .. 286.
void buildLengths(const std::uint32_t* frequencies, int symbols, int maxBits, std::uint8_t* lengths, UsedSymbols& used);

// The canonical codes for the lengths of the used symbols, bit-reversed for writing least
// significant bit first.
void buildCodes(const std::uint8_t* lengths, const UsedSymbols& used, std::uint16_t* codes);

// Deflate's fixed codes: literal and length symbols 0 .. 143 in 8 bits, 144 .. 255 in 9, 256 ..
// 279 in 7, 280 .. 285 in 8; distances in 5 bits; both lists back to back, codes bit-reversed.
struct FixedCodes {
    std::array<std::uint8_t, kLiteralLengthSymbols + kDistanceSymbols> lengths{};
    std::array<std::uint16_t, kLiteralLengthSymbols + kDistanceSymbols> codes{};
};

// The fixed codes, built on first use.
const FixedCodes& fixedCodes();

}  // namespace chartd::deflate
