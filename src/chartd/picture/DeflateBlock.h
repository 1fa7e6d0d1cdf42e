#pragma once

// One final deflate block of tokens, with the Huffman codes that suit them.
#include "chartd/picture/DeflateFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chartd::deflate {

// A run of literal bytes, read from where they lie (`literals` not null, `count` bytes), or a
// back-reference: its length symbol (257 .. 285) in `count` with its extra bits, and its distance
// symbol with its extra bits.
struct Token {
    const std::uint8_t* literals;
    std::uint16_t count;
    std::uint16_t lengthExtra;
    std::uint16_t distanceSymbol;
    std::uint16_t distanceExtra;
};

// Symbol counts of a block, for its Huffman codes.
struct Frequencies {
    std::array<std::uint32_t, kLiteralLengthSymbols> literalLength{};
    std::array<std::uint32_t, kDistanceSymbols> distance{};
};

// Appends one final deflate block (RFC 1951) holding the tokens to `out`: with dynamic Huffman
// codes built from the frequencies, or the fixed codes where those come out shorter. The
// frequencies must count the tokens' symbols; the end-of-block symbol and the least symbols a
// complete code needs are added here. literalBytes: the literal bytes in all the tokens. scratch
// is working memory kept by the caller between calls.
void writeBlock(const Token* tokens, std::size_t count, std::size_t literalBytes, Frequencies& frequencies,
                std::vector<std::uint8_t>& scratch, std::string& out);

}  // namespace chartd::deflate
