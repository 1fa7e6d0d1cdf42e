#include "DeflateRows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace chartd {
namespace {

constexpr int kLiteralLengthSymbols = 286;  // 0 .. 255 bytes, 256 end of block, 257 .. 285 lengths
constexpr int kEndOfBlock = 256;
constexpr int kDistanceSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;
constexpr std::uint32_t kAdlerModulus = 65521;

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

    SymbolCode length(int length) const
    {
        const int c = lengthCode[std::size_t(length)];
        return {std::uint16_t(257 + c), lengthExtra[std::size_t(c)], std::uint16_t(length - lengthBase[std::size_t(c)])};
    }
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

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

// Huffman code lengths for the frequencies, none above maxBits, 0 for symbols never used. When
// the plain Huffman code runs too deep the frequencies are flattened and the code built again.
// The symbols in use, in ascending order, for walking a code without its unused symbols.
struct UsedSymbols {
    std::array<std::uint16_t, kLiteralLengthSymbols> symbols;
    int count = 0;
};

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

// The canonical codes for the lengths, bit-reversed for writing least significant bit first.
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

// Deflate's bit order: least significant bit first, into bytes reserved beforehand.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : m_out(out) {}

    void put(std::uint32_t bits, int count)
    {
        m_pending |= std::uint64_t(bits) << m_count;
        m_count += count;
        if (m_count >= 32) {
            for (int i = 0; i < 4; ++i)
                m_out[m_length++] = std::uint8_t(m_pending >> (8 * i));
            m_pending >>= 32;
            m_count -= 32;
        }
    }
    // Writes out what is pending, padded with zero bits to a whole byte; returns the bytes written.
    std::size_t finish()
    {
        while (m_count > 0) {
            m_out[m_length++] = std::uint8_t(m_pending);
            m_pending >>= 8;
            m_count -= 8;
        }
        m_count = 0;
        return m_length;
    }

private:
    std::uint8_t* m_out;
    std::uint64_t m_pending = 0;
    int m_count = 0;
    std::size_t m_length = 0;
};

// A row's pointer as seen before: where its scan line last started in the uncompressed stream,
// and its Adler-32 sums. Stamped with the call that wrote it, so that the table is never cleared.
struct SeenRow {
    const std::uint8_t* row = nullptr;
    std::uint64_t stamp = 0;
    std::size_t offset = 0;
    std::uint32_t sum = 0;       // sum of the line's bytes, modulo 65521
    std::uint32_t weighted = 0;  // sum of each byte times its distance from the line's end, modulo 65521
};
constexpr std::size_t kSeenSlots = 1024;  // at least twice the distinct rows of a chart

struct Workspace {
    std::vector<Token> tokens;
    std::vector<std::uint8_t> bytes;
    std::array<SeenRow, kSeenSlots> seen{};
    std::uint64_t stamp = 0;
};

// Symbol counts of a block, for its Huffman codes.
struct Frequencies {
    std::array<std::uint32_t, kLiteralLengthSymbols> literalLength{};
    std::array<std::uint32_t, kDistanceSymbols> distance{};
};

// Fills the workspace's tokens and counts their symbols; room for a whole line is made before
// each line.
class Tokenizer {
public:
    Tokenizer(std::vector<Token>& tokens, Frequencies& frequencies) : m_tokens(tokens), m_frequencies(frequencies) {}

    std::size_t size() const { return m_size; }
    std::size_t literalBytes() const { return m_literalBytes; }

    // Room for the tokens of one line, however it is written.
    void reserveLine(std::size_t rowBytes)
    {
        if (m_tokens.size() < m_size + rowBytes + 8)
            m_tokens.resize(std::max(2 * m_tokens.size(), m_size + rowBytes + 8));
    }
    // count: 1 .. 65535 bytes that stay where they are until the block is written.
    void literals(const std::uint8_t* bytes, std::size_t count)
    {
        m_lastCopyLength = 0;
        m_tokens[m_size++] = {bytes, std::uint16_t(count), 0, 0, 0};
        m_literalBytes += count;
        for (std::size_t i = 0; i < count; ++i)
            ++m_frequencies.literalLength[bytes[i]];
    }
    // `length` bytes (>= 3) copied from `distance` back, in pieces that deflate can say; joined
    // with the copy just before when that one came from the same distance.
    void copy(std::size_t length, std::size_t distance)
    {
        if (m_lastCopyLength != 0 && m_lastCopyDistance == distance) {
            const Token& last = m_tokens[--m_size];
            --m_frequencies.literalLength[last.count];
            --m_frequencies.distance[last.distanceSymbol];
            length += m_lastCopyLength;
        }
        const SymbolCode d = tables().distance(int(distance));
        while (length > 0) {
            std::size_t piece = std::min<std::size_t>(length, kMaxMatch);
            if (length - piece > 0 && length - piece < kMinMatch)
                piece = length - kMinMatch;
            if (m_tokens.size() == m_size)
                m_tokens.resize(std::max<std::size_t>(64, 2 * m_size));
            const SymbolCode l = tables().length(int(piece));
            m_tokens[m_size++] = {nullptr, l.symbol, l.extra, d.symbol, d.extra};
            ++m_frequencies.literalLength[l.symbol];
            ++m_frequencies.distance[d.symbol];
            length -= piece;
            m_lastCopyLength = piece;
        }
        m_lastCopyDistance = distance;
    }
    // A new scan line. Where the line above (`above`, null for none) starts or ends with the same
    // bytes, those become copies from a line back: the filter byte and a row's margin and finder
    // columns often match, and the copy that ends one line and the one that starts the next join.
    // The rest are its bytes, each run of one value past its first byte as a copy of it.
    void line(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes)
    {
        static constexpr std::uint8_t kNoFilter = 0;
        const std::size_t lineBytes = rowBytes + 1;
        reserveLine(rowBytes);
        std::size_t prefix = 0;
        std::size_t suffix = 0;
        if (above != nullptr) {
            while (prefix < rowBytes && row[prefix] == above[prefix])
                ++prefix;
            while (suffix < rowBytes - prefix && row[rowBytes - 1 - suffix] == above[rowBytes - 1 - suffix])
                ++suffix;
        }
        std::size_t start = 0;  // of the literals not yet taken
        if (prefix + 1 >= kMinMatch) {
            copy(prefix + 1, lineBytes);
            start = prefix;
        } else {
            literals(&kNoFilter, 1);
        }
        const std::size_t end = suffix >= kMinMatch ? rowBytes - suffix : rowBytes;
        for (std::size_t i = start; i < end;) {
            std::size_t j = i + 1;
            while (j < end && row[j] == row[i])
                ++j;
            if (j - i - 1 >= kMinMatch) {
                if (i + 1 > start)
                    literals(row + start, i + 1 - start);
                copy(j - i - 1, 1);
                start = j;
            }
            i = j;
        }
        if (start < end)
            literals(row + start, end - start);
        if (end < rowBytes)
            copy(rowBytes - end, lineBytes);
    }

private:
    std::vector<Token>& m_tokens;
    Frequencies& m_frequencies;
    std::size_t m_size = 0;
    std::size_t m_literalBytes = 0;
    std::size_t m_lastCopyLength = 0;  // of the last token when it is a copy, else 0
    std::size_t m_lastCopyDistance = 0;
};

void lineSums(const std::uint8_t* row, std::size_t rowBytes, std::uint32_t& sum, std::uint32_t& weighted)
{
    // The filter byte is 0 and adds nothing; byte i of the row counts rowBytes - i times in the
    // weighted sum, once for each running sum from it to the end.
    std::uint64_t s = 0;
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < rowBytes; ++i) {
        s += row[i];
        w += s;
    }
    sum = std::uint32_t(s % kAdlerModulus);
    weighted = std::uint32_t(w % kAdlerModulus);
}

// Deflate's fixed codes: literal and length symbols 0 .. 143 in 8 bits, 144 .. 255 in 9, 256 ..
// 279 in 7, 280 .. 285 in 8; distances in 5 bits; both lists back to back, codes bit-reversed.
struct FixedCodes {
    std::array<std::uint8_t, kLiteralLengthSymbols + kDistanceSymbols> lengths{};
    std::array<std::uint16_t, kLiteralLengthSymbols + kDistanceSymbols> codes{};
};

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

}  // namespace

void deflateRows(const std::uint8_t* const* rows, int count, std::size_t rowBytes, std::string& out)
{
    if (count < 1 || rowBytes < 1 || rowBytes > kWindow - 1)
        throw std::invalid_argument("deflateRows: at least one row of 1 to 32767 bytes");
    thread_local Workspace workspace;
    const std::uint64_t stamp = ++workspace.stamp;
    Frequencies frequencies;
    Tokenizer tokenizer(workspace.tokens, frequencies);

    const std::size_t line = rowBytes + 1;
    // Adler-32 a line at a time: the sum kept reduced by subtraction, the weighted sum reduced only
    // when it nears the top of its 64 bits (divisions cost more than the rest of a line).
    std::uint32_t adlerSum = 1;
    std::uint64_t adlerWeighted = 0;
    std::size_t offset = 0;  // of the current line in the uncompressed stream
    for (int y = 0; y < count;) {
        const std::uint8_t* row = rows[y];
        SeenRow& seen = workspace.seen[(reinterpret_cast<std::uintptr_t>(row) >> 4) % kSeenSlots];
        const bool known = seen.stamp == stamp && seen.row == row && offset - seen.offset <= kWindow;
        if (known && line >= kMinMatch) {
            tokenizer.reserveLine(rowBytes);
            tokenizer.copy(line, offset - seen.offset);
        } else {
            tokenizer.line(row, y > 0 ? rows[y - 1] : nullptr, rowBytes);
            seen.row = row;
            seen.stamp = stamp;
            lineSums(row, rowBytes, seen.sum, seen.weighted);
        }
        // The lines after it that repeat it: one copy from a line back.
        int repeats = 0;
        while (y + 1 + repeats < count &&
               (rows[y + 1 + repeats] == row || std::memcmp(rows[y + 1 + repeats], row, rowBytes) == 0))
            ++repeats;
        if (repeats > 0) {
            tokenizer.reserveLine(rowBytes);
            if (std::size_t(repeats) * line >= kMinMatch)
                tokenizer.copy(std::size_t(repeats) * line, line);
            else
                tokenizer.line(row, nullptr, rowBytes);  // one repeat of a one-byte row: the same two literals again
        }
        for (int k = 0; k <= repeats; ++k) {
            adlerWeighted += std::uint64_t(line) * adlerSum + seen.weighted;
            if (adlerWeighted >= std::uint64_t(1) << 62)
                adlerWeighted %= kAdlerModulus;
            adlerSum += seen.sum;
            if (adlerSum >= kAdlerModulus)
                adlerSum -= kAdlerModulus;
        }
        offset += std::size_t(repeats + 1) * line;
        seen.offset = offset - line;
        y += repeats + 1;
    }

    // zlib header: deflate with a 32 KiB window, no dictionary, check bits for a multiple of 31.
    out.push_back(char(0x78));
    out.push_back(char(0x01));
    writeBlock(workspace.tokens.data(), tokenizer.size(), tokenizer.literalBytes(), frequencies, workspace.bytes, out);
    const std::uint32_t adler = std::uint32_t(adlerWeighted % kAdlerModulus) << 16 | adlerSum;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(adler >> shift & 0xFF));
}

}  // namespace chartd
