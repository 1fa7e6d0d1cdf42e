#pragma once

// Deflate's symbols (RFC 1951): the alphabets, limits and the length and distance codes, for the
// writers of deflate streams in this folder.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace chartd::deflate {

inline constexpr int kLiteralLengthSymbols = 286;  // 0 .. 255 bytes, 256 end of block, 257 .. 285 lengths
inline constexpr int kEndOfBlock = 256;
inline constexpr int kDistanceSymbols = 30;
inline constexpr int kCodeLengthSymbols = 19;
inline constexpr int kMaxCodeBits = 15;
inline constexpr int kMaxCodeLengthBits = 7;
inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 258;
inline constexpr std::size_t kWindow = 32768;

// A length or distance as deflate writes it: its symbol and the extra bits after it.
struct SymbolCode {
    std::uint16_t symbol;
    std::uint8_t extraBits;
    std::uint16_t extra;
};

struct Tables {
    std::array<std::uint16_t, 29> lengthBase{};
    std::array<std::uint8_t, 29> lengthExtra{};
    std::array<std::uint8_t, kMaxMatch + 1> lengthCode{};  // length -> code 0 .. 28 (symbol 257 + code)
    std::array<std::uint16_t, kDistanceSymbols> distanceBase{};
    std::array<std::uint8_t, kDistanceSymbols> distanceExtra{};

    Tables()
    {
        int base = 3;
        for (int c = 0; c < 28; ++c) {
            lengthBase[std::size_t(c)] = std::uint16_t(base);
            lengthExtra[std::size_t(c)] = std::uint8_t(c < 4 ? 0 : (c - 4) / 4);
            for (int k = 0; k < 1 << lengthExtra[std::size_t(c)] && base + k <= kMaxMatch; ++k)
                lengthCode[std::size_t(base + k)] = std::uint8_t(c);
            base += 1 << lengthExtra[std::size_t(c)];
        }
        // 258 has a code of its own.
        lengthBase[28] = kMaxMatch;
        lengthExtra[28] = 0;
        lengthCode[kMaxMatch] = 28;
        base = 1;
        for (int d = 0; d < kDistanceSymbols; ++d) {
            distanceBase[std::size_t(d)] = std::uint16_t(base);
            distanceExtra[std::size_t(d)] = std::uint8_t(d < 2 ? 0 : d / 2 - 1);
            base += 1 << distanceExtra[std::size_t(d)];
        }
    }

    // length: kMinMatch .. kMaxMatch.
    SymbolCode length(int length) const
    {
        const int c = lengthCode[std::size_t(length)];
        return {std::uint16_t(257 + c), lengthExtra[std::size_t(c)], std::uint16_t(length - lengthBase[std::size_t(c)])};
    }
    // distance: 1 .. kWindow.
    SymbolCode distance(int distance) const
    {
        int d;
        if (distance <= 4) {
            d = distance - 1;
        } else {
            const unsigned v = unsigned(distance - 1);
            const int k = 31 - std::countl_zero(v);
            d = 2 * k + int(v >> (k - 1) & 1);
        }
        return {std::uint16_t(d), distanceExtra[std::size_t(d)], std::uint16_t(distance - distanceBase[std::size_t(d)])};
    }
};

// The one table, built on first use.
const Tables& tables();

}  // namespace chartd::deflate
