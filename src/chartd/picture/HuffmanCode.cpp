#include "chartd/picture/HuffmanCode.h"

#include <algorithm>

namespace chartd::deflate {

void buildLengths(const std::uint32_t* frequencies, int symbols, int maxBits, std::uint8_t* lengths, UsedSymbols& used)
{
    std::fill_n(lengths, symbols, std::uint8_t(0));
    std::array<std::uint64_t, kLiteralLengthSymbols> leaves;  // frequency << 16 | symbol, sorted
    int count = 0;
    for (int s = 0; s < symbols; ++s) {
        leaves[std::size_t(count)] = std::uint64_t(frequencies[s]) << 16 | std::uint64_t(s);
        used.symbols[std::size_t(count)] = std::uint16_t(s);
        count += frequencies[s] != 0 ? 1 : 0;
    }
    used.count = count;
    if (count == 0)
        return;
    if (count == 1) {
        lengths[leaves[0] & 0xFFFF] = 1;
        return;
    }
    std::sort(leaves.begin(), leaves.begin() + count);

    std::array<std::uint64_t, 2 * kLiteralLengthSymbols> weight;
    std::array<int, 2 * kLiteralLengthSymbols> parent;
    std::array<int, 2 * kLiteralLengthSymbols> depth;
    for (;;) {
        for (int i = 0; i < count; ++i)
            weight[std::size_t(i)] = leaves[std::size_t(i)] >> 16;
        // Two queues: the sorted leaves, and the inner nodes, which come out in order of weight.
        int leaf = 0;
        int inner = count;
        for (int node = count; node < 2 * count - 1; ++node) {
            int pick[2];
            for (int& p : pick) {
                if (leaf < count && (inner >= node || weight[std::size_t(leaf)] <= weight[std::size_t(inner)]))
                    p = leaf++;
                else
                    p = inner++;
            }
            weight[std::size_t(node)] = weight[std::size_t(pick[0])] + weight[std::size_t(pick[1])];
            parent[std::size_t(pick[0])] = node;
            parent[std::size_t(pick[1])] = node;
        }
        const int root = 2 * count - 2;
        depth[std::size_t(root)] = 0;
        int deepest = 0;
        for (int node = root - 1; node >= 0; --node) {
            depth[std::size_t(node)] = depth[std::size_t(parent[std::size_t(node)])] + 1;
            deepest = std::max(deepest, depth[std::size_t(node)]);
        }
        if (deepest <= maxBits)
            break;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t halved = ((leaves[std::size_t(i)] >> 16) + 1) / 2;
            leaves[std::size_t(i)] = halved << 16 | (leaves[std::size_t(i)] & 0xFFFF);
        }
        std::sort(leaves.begin(), leaves.begin() + count);
    }
    for (int i = 0; i < count; ++i)
        lengths[leaves[std::size_t(i)] & 0xFFFF] = std::uint8_t(depth[std::size_t(i)]);
}

void buildCodes(const std::uint8_t* lengths, const UsedSymbols& used, std::uint16_t* codes)
{
    std::array<int, kMaxCodeBits + 1> perLength{};
    for (int i = 0; i < used.count; ++i)
        ++perLength[lengths[used.symbols[std::size_t(i)]]];
    std::array<int, kMaxCodeBits + 2> next{};
    for (int bits = 1; bits <= kMaxCodeBits; ++bits)
        next[std::size_t(bits + 1)] = (next[std::size_t(bits)] + perLength[std::size_t(bits)]) << 1;
    for (int i = 0; i < used.count; ++i) {
        const std::uint16_t s = used.symbols[std::size_t(i)];
        const int bits = lengths[s];
        // Reversed by swapping ever smaller halves of 16 bits, then shifted into place.
        unsigned code = unsigned(next[std::size_t(bits)]++);
        code = (code & 0x5555) << 1 | (code >> 1 & 0x5555);
        code = (code & 0x3333) << 2 | (code >> 2 & 0x3333);
        code = (code & 0x0F0F) << 4 | (code >> 4 & 0x0F0F);
        code = (code & 0x00FF) << 8 | (code >> 8 & 0x00FF);
        codes[s] = std::uint16_t(code >> (16 - bits));
    }
}

const FixedCodes& fixedCodes()
{
    static const FixedCodes instance = [] {
        FixedCodes fixed;
        // The code counts 288 literal and length symbols and 32 distances, two of each unused.
        std::array<std::uint8_t, 288> literalLengths{};
        for (int s = 0; s < 288; ++s)
            literalLengths[std::size_t(s)] = std::uint8_t(s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
        // Canonical codes depend on how many codes each length has, the unused symbols included.
        std::array<int, kMaxCodeBits + 1> perLength{};
        for (const std::uint8_t length : literalLengths)
            ++perLength[length];
        std::array<int, kMaxCodeBits + 2> next{};
        for (int bits = 1; bits <= kMaxCodeBits; ++bits)
            next[std::size_t(bits + 1)] = (next[std::size_t(bits)] + perLength[std::size_t(bits)]) << 1;
        auto reversed = [](unsigned code, int bits) {
            unsigned out = 0;
            for (int b = 0; b < bits; ++b)
                out |= (code >> b & 1) << (bits - 1 - b);
            return std::uint16_t(out);
        };
        for (int s = 0; s < kLiteralLengthSymbols; ++s) {
            const int bits = literalLengths[std::size_t(s)];
            fixed.lengths[std::size_t(s)] = std::uint8_t(bits);
            fixed.codes[std::size_t(s)] = reversed(unsigned(next[std::size_t(bits)]++), bits);
        }
        for (int d = 0; d < kDistanceSymbols; ++d) {
            fixed.lengths[std::size_t(kLiteralLengthSymbols + d)] = 5;
            fixed.codes[std::size_t(kLiteralLengthSymbols + d)] = reversed(unsigned(d), 5);
        }
        return fixed;
    }();
    return instance;
}

}  // namespace chartd::deflate
