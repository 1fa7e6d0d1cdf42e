#include "chartd/picture/DeflateBlock.h"

#include "chartd/picture/BitWriter.h"
#include "chartd/picture/HuffmanCode.h"

#include <algorithm>

namespace chartd::deflate {

void writeBlock(const Token* tokens, std::size_t count, std::size_t literalBytes, Frequencies& frequencies,
                std::vector<std::uint8_t>& scratch, std::string& out)
{
    std::array<std::uint32_t, kLiteralLengthSymbols>& literalFrequency = frequencies.literalLength;
    std::array<std::uint32_t, kDistanceSymbols>& distanceFrequency = frequencies.distance;
    literalFrequency[kEndOfBlock] = 1;
    // Complete codes only: a tree needs two symbols at least.
    for (int s = 0; std::count_if(distanceFrequency.begin(), distanceFrequency.end(), [](std::uint32_t f) { return f != 0; }) < 2; ++s)
        distanceFrequency[std::size_t(s)] = std::max<std::uint32_t>(distanceFrequency[std::size_t(s)], 1);

    std::array<std::uint8_t, kLiteralLengthSymbols + kDistanceSymbols> lengths;
    UsedSymbols usedLiterals;
    UsedSymbols usedDistances;
    buildLengths(literalFrequency.data(), kLiteralLengthSymbols, kMaxCodeBits, lengths.data(), usedLiterals);
    buildLengths(distanceFrequency.data(), kDistanceSymbols, kMaxCodeBits, lengths.data() + kLiteralLengthSymbols,
                 usedDistances);
    int literalCodes = kLiteralLengthSymbols;
    while (lengths[std::size_t(literalCodes - 1)] == 0)
        --literalCodes;
    int distanceCodes = kDistanceSymbols;
    while (lengths[std::size_t(kLiteralLengthSymbols + distanceCodes - 1)] == 0)
        --distanceCodes;
    // Both length lists back to back, as the header carries them.
    std::array<std::uint8_t, kLiteralLengthSymbols + kDistanceSymbols> header;
    std::copy_n(lengths.begin(), literalCodes, header.begin());
    std::copy_n(lengths.begin() + kLiteralLengthSymbols, distanceCodes, header.begin() + literalCodes);
    const int headerLengths = literalCodes + distanceCodes;

    // The lengths run-length coded: 16 repeats the last length 3 .. 6 times, 17 and 18 give runs of
    // 3 .. 10 and 11 .. 138 zeros.
    struct LengthToken {
        std::uint8_t symbol;
        std::uint8_t extra;
    };
    std::array<LengthToken, kLiteralLengthSymbols + kDistanceSymbols> coded;
    int codedCount = 0;
    std::array<std::uint32_t, kCodeLengthSymbols> codeLengthFrequency{};
    for (int i = 0; i < headerLengths;) {
        const std::uint8_t value = header[std::size_t(i)];
        int run = 1;
        while (i + run < headerLengths && header[std::size_t(i + run)] == value)
            ++run;
        int left = run;
        if (value == 0) {
            while (left >= 11) {
                const int n = std::min(left, 138);
                coded[std::size_t(codedCount++)] = {18, std::uint8_t(n - 11)};
                left -= n;
            }
            if (left >= 3) {
                coded[std::size_t(codedCount++)] = {17, std::uint8_t(left - 3)};
                left = 0;
            }
        } else {
            coded[std::size_t(codedCount++)] = {value, 0};
            --left;
            while (left >= 3) {
                const int n = std::min(left, 6);
                coded[std::size_t(codedCount++)] = {16, std::uint8_t(n - 3)};
                left -= n;
            }
        }
        while (left-- > 0)
            coded[std::size_t(codedCount++)] = {value, 0};
        i += run;
    }
    for (int i = 0; i < codedCount; ++i)
        ++codeLengthFrequency[coded[std::size_t(i)].symbol];
    for (int s = 0; std::count_if(codeLengthFrequency.begin(), codeLengthFrequency.end(), [](std::uint32_t f) { return f != 0; }) < 2; ++s)
        codeLengthFrequency[std::size_t(s)] = std::max<std::uint32_t>(codeLengthFrequency[std::size_t(s)], 1);
    std::array<std::uint8_t, kCodeLengthSymbols> codeLengthLengths;
    UsedSymbols usedCodeLengths;
    buildLengths(codeLengthFrequency.data(), kCodeLengthSymbols, kMaxCodeLengthBits, codeLengthLengths.data(), usedCodeLengths);
    static constexpr std::uint8_t kOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int orderCount = kCodeLengthSymbols;
    while (orderCount > 4 && codeLengthLengths[kOrder[orderCount - 1]] == 0)
        --orderCount;

    std::array<std::uint16_t, kLiteralLengthSymbols> literalCode;
    std::array<std::uint16_t, kDistanceSymbols> distanceCode;
    std::array<std::uint16_t, kCodeLengthSymbols> codeLengthCode;
    buildCodes(lengths.data(), usedLiterals, literalCode.data());
    buildCodes(lengths.data() + kLiteralLengthSymbols, usedDistances, distanceCode.data());
    buildCodes(codeLengthLengths.data(), usedCodeLengths, codeLengthCode.data());

    // The fixed codes win where the block is so short that the dynamic code's header outweighs
    // what it saves: compare the two sizes, leaving out the extra bits both spend alike.
    static constexpr int kExtraBits[] = {2, 3, 7};  // of 16, 17, 18
    const FixedCodes& fixed = fixedCodes();
    std::uint64_t dynamicBits = 5 + 5 + 4 + 3 * std::uint64_t(orderCount);
    for (int i = 0; i < codedCount; ++i) {
        const LengthToken c = coded[std::size_t(i)];
        dynamicBits += codeLengthLengths[c.symbol] + (c.symbol >= 16 ? kExtraBits[c.symbol - 16] : 0);
    }
    std::uint64_t fixedBits = 0;
    for (int i = 0; i < usedLiterals.count; ++i) {
        const std::uint16_t symbol = usedLiterals.symbols[std::size_t(i)];
        dynamicBits += std::uint64_t(literalFrequency[symbol]) * lengths[symbol];
        fixedBits += std::uint64_t(literalFrequency[symbol]) * fixed.lengths[symbol];
    }
    for (int i = 0; i < usedDistances.count; ++i) {
        const std::uint16_t symbol = usedDistances.symbols[std::size_t(i)];
        dynamicBits += std::uint64_t(distanceFrequency[symbol]) * lengths[std::size_t(kLiteralLengthSymbols + symbol)];
        fixedBits += std::uint64_t(distanceFrequency[symbol]) * fixed.lengths[std::size_t(kLiteralLengthSymbols + symbol)];
    }
    const bool useFixed = fixedBits < dynamicBits;

    // At most 15 bits a literal and 48 bits a copy, and the header's few hundred bytes.
    scratch.resize(std::max(scratch.size(), 1024 + 6 * count + 2 * literalBytes));
    BitWriter bits(scratch.data());
    bits.put(1, 1);  // the final block
    if (useFixed) {
        bits.put(1, 2);  // fixed Huffman codes
        std::copy_n(fixed.lengths.begin(), lengths.size(), lengths.begin());
        std::copy_n(fixed.codes.begin(), kLiteralLengthSymbols, literalCode.begin());
        std::copy_n(fixed.codes.begin() + kLiteralLengthSymbols, kDistanceSymbols, distanceCode.begin());
    } else {
        bits.put(2, 2);  // dynamic Huffman codes
        bits.put(std::uint32_t(literalCodes - 257), 5);
        bits.put(std::uint32_t(distanceCodes - 1), 5);
        bits.put(std::uint32_t(orderCount - 4), 4);
        for (int i = 0; i < orderCount; ++i)
            bits.put(codeLengthLengths[kOrder[i]], 3);
        for (int i = 0; i < codedCount; ++i) {
            const LengthToken c = coded[std::size_t(i)];
            bits.put(codeLengthCode[c.symbol], codeLengthLengths[c.symbol]);
            if (c.symbol >= 16)
                bits.put(c.extra, kExtraBits[c.symbol - 16]);
        }
    }
    const Tables& t = tables();
    for (std::size_t i = 0; i < count; ++i) {
        const Token token = tokens[i];
        if (token.literals != nullptr) {
            for (int k = 0; k < token.count; ++k)
                bits.put(literalCode[token.literals[k]], lengths[token.literals[k]]);
            continue;
        }
        // The length's code and extra bits in one write, then the distance's.
        const int bitCount = lengths[token.count];
        const int lengthExtraBits = t.lengthExtra[std::size_t(token.count - 257)];
        bits.put(literalCode[token.count] | std::uint32_t(token.lengthExtra) << bitCount, bitCount + lengthExtraBits);
        const int distanceBits = lengths[std::size_t(kLiteralLengthSymbols + token.distanceSymbol)];
        bits.put(distanceCode[token.distanceSymbol] | std::uint32_t(token.distanceExtra) << distanceBits,
                 distanceBits + t.distanceExtra[token.distanceSymbol]);
    }
    bits.put(literalCode[kEndOfBlock], lengths[kEndOfBlock]);
    out.append(reinterpret_cast<const char*>(scratch.data()), bits.finish());
}

}  // namespace chartd::deflate
