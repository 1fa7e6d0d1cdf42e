#include "chartd/qr/QrEncoder.h"

#include "chartd/qr/QrError.h"
#include "chartd/qr/QrLayout.h"
#include "chartd/qr/QrMasking.h"
#include "chartd/qr/QrSegments.h"
#include "chartd/qr/ReedSolomon.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace chartd {
namespace {

constexpr int kMaxVersion = 40;
constexpr int kMaxCodewords = 3706;  // version 40
constexpr unsigned kEciUtf8 = 26;
constexpr int kEciBits = 4 + 8;  // mode indicator and a one-byte designator

// Error correction codewords per block and number of blocks, by level (L, M, Q, H) and version.
constexpr std::array<std::array<std::uint8_t, kMaxVersion + 1>, 4> kEccPerBlock = {{
    {0, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};
constexpr std::array<std::array<std::uint8_t, kMaxVersion + 1>, 4> kBlocks = {{
    {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

// Whole codewords that the data modules of a version hold: all modules less the finders with
// their separators, the format information with the dark module, the timing patterns, the
// alignment patterns (less what they share with the timing patterns) and the version information.
int rawCodewords(int version)
{
    const int size = 17 + 4 * version;
    int modules = size * size - 3 * 64 - 31 - 2 * (size - 16);
    if (version >= 2) {
        const int centres = version / 7 + 2;
        modules -= 25 * (centres * centres - 3) - 10 * (centres - 2);
    }
    if (version >= 7)
        modules -= 36;
    return modules / 8;
}

int dataCodewords(int version, EcLevel level)
{
    const auto l = std::size_t(level);
    return rawCodewords(version) - kEccPerBlock[l][std::size_t(version)] * kBlocks[l][std::size_t(version)];
}

// Bits the segment takes, or more than any symbol holds when its count does not fit the field.
int segmentBits(const Segment& segment, int versionClass)
{
    const int n = int(segment.length);
    const int characters = segment.mode == SegmentMode::Kanji ? n / 2 : n;
    if (characters >= 1 << countBits(segment.mode, versionClass))
        return kMaxCodewords * 8 + 1;
    int data = 0;
    switch (segment.mode) {
    case SegmentMode::Numeric: data = n / 3 * 10 + (n % 3 == 2 ? 7 : n % 3 == 1 ? 4 : 0); break;
    case SegmentMode::Alphanumeric: data = n / 2 * 11 + n % 2 * 6; break;
    case SegmentMode::Byte: data = n * 8; break;
    case SegmentMode::Kanji: data = n / 2 * 13; break;
    }
    return 4 + countBits(segment.mode, versionClass) + data;
}

// Big-endian bit writer into the data codewords.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : m_out(out) {}

    void put(unsigned value, int bits)
    {
        m_pending = m_pending << bits | value;
        m_pendingBits += bits;
        m_bits += bits;
        while (m_pendingBits >= 8) {
            m_pendingBits -= 8;
            m_out[m_length++] = std::uint8_t(m_pending >> m_pendingBits);
        }
    }
    int bits() const { return m_bits; }

private:
    std::uint8_t* m_out;
    std::uint64_t m_pending = 0;
    int m_pendingBits = 0;
    int m_bits = 0;
    int m_length = 0;
};

int alphanumericValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    switch (c) {
    case ' ': return 36;
    case '$': return 37;
    case '%': return 38;
    case '*': return 39;
    case '+': return 40;
    case '-': return 41;
    case '.': return 42;
    case '/': return 43;
    default: return 44;  // ':'
    }
}

void writeSegment(BitWriter& out, std::string_view payload, const Segment& segment, int versionClass)
{
    static constexpr unsigned kModeIndicator[] = {0x1, 0x2, 0x4, 0x8};
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data() + segment.begin);
    const int n = int(segment.length);
    out.put(kModeIndicator[int(segment.mode)], 4);
    const int characters = segment.mode == SegmentMode::Kanji ? n / 2 : n;
    out.put(unsigned(characters), countBits(segment.mode, versionClass));
    switch (segment.mode) {
    case SegmentMode::Numeric:
        for (int i = 0; i < n; i += 3) {
            const int digits = std::min(3, n - i);
            unsigned value = 0;
            for (int k = 0; k < digits; ++k)
                value = value * 10 + unsigned(bytes[i + k] - '0');
            out.put(value, digits * 3 + 1);
        }
        break;
    case SegmentMode::Alphanumeric:
        for (int i = 0; i + 1 < n; i += 2)
            out.put(unsigned(alphanumericValue(bytes[i]) * 45 + alphanumericValue(bytes[i + 1])), 11);
        if (n % 2 != 0)
            out.put(unsigned(alphanumericValue(bytes[n - 1])), 6);
        break;
    case SegmentMode::Byte:
        for (int i = 0; i < n; ++i)
            out.put(bytes[i], 8);
        break;
    case SegmentMode::Kanji:
        for (int i = 0; i + 1 < n; i += 2) {
            unsigned code = unsigned(bytes[i]) << 8 | bytes[i + 1];
            code -= code <= 0x9FFC ? 0x8140 : 0xC140;
            out.put((code >> 8) * 0xC0 + (code & 0xFF), 13);
        }
        break;
    }
}

struct Codewords {
    int version = 0;
    std::array<std::uint8_t, kMaxCodewords> bytes{};  // data then error correction, interleaved
};

// The data codewords for the payload: segments, terminator, padding. Fills `data`, returns the
// version; 0 when no version holds the payload.
int writeData(std::string_view payload, Charset charset, EcLevel level, std::uint8_t* data)
{
    const bool eci = charset == Charset::Utf8 &&
                     std::any_of(payload.begin(), payload.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const bool shiftJis = charset == Charset::ShiftJis;

    // The best split depends on the width of the count fields, which depends on the version; try
    // the classes from small to large and keep the first version that holds its class's split.
    for (int versionClass = 0; versionClass < kVersionClasses; ++versionClass) {
        const std::vector<Segment> segments = planSegments(payload, shiftJis, versionClass);
        int bits = eci ? kEciBits : 0;
        for (const Segment& segment : segments)
            bits += segmentBits(segment, versionClass);
        const int first = versionClass == 0 ? 1 : lastVersionOfClass(versionClass - 1) + 1;
        for (int version = first; version <= lastVersionOfClass(versionClass); ++version) {
            const int capacity = dataCodewords(version, level);
            if (bits > capacity * 8)
                continue;
            BitWriter out(data);
            if (eci) {
                out.put(0x7, 4);
                out.put(kEciUtf8, 8);
            }
            for (const Segment& segment : segments)
                writeSegment(out, payload, segment, versionClass);
            // Terminator of up to four zero bits, zeros to the byte boundary, then the two pad bytes
            // in turn.
            out.put(0, std::min(4, capacity * 8 - out.bits()));
            out.put(0, (8 - out.bits() % 8) % 8);
            const int used = out.bits() / 8;
            for (int i = 0; used + i < capacity; ++i)
                out.put(i % 2 == 0 ? 0xEC : 0x11, 8);
            return version;
        }
    }
    return 0;
}

// Splits the data codewords into the version's blocks, adds each block's error correction and
// interleaves them: the first data codeword of each block, then the second, ..., then the error
// correction codewords likewise.
void addErrorCorrection(const std::uint8_t* data, int version, EcLevel level, std::uint8_t* out)
{
    const auto l = std::size_t(level);
    const int blocks = kBlocks[l][std::size_t(version)];
    const int ecc = kEccPerBlock[l][std::size_t(version)];
    const int raw = rawCodewords(version);
    const int shortBlocks = blocks - raw % blocks;
    const int shortLength = raw / blocks - ecc;  // data codewords of a short block; long ones have one more
    const int dataLength = raw - blocks * ecc;

    std::array<std::uint8_t, 32> remainder;
    int at = 0;
    for (int b = 0; b < blocks; ++b) {
        const int length = shortLength + (b >= shortBlocks ? 1 : 0);
        reedSolomonRemainder(data + at, length, ecc, remainder.data());
        for (int i = 0; i < length; ++i)
            out[(i < shortLength ? i * blocks : shortLength * blocks - shortBlocks) + b] = data[at + i];
        for (int i = 0; i < ecc; ++i)
            out[dataLength + i * blocks + b] = remainder[std::size_t(i)];
        at += length;
    }
}

// Copies the rows (their first `words` words).
void copyRows(const ModuleLines& from, ModuleLines& to)
{
    to.size = from.size;
    to.words = from.words;
    std::copy_n(from.rows.begin(), std::size_t(from.size) * std::size_t(from.words), to.rows.begin());
}

// Draws the codewords' bits into the data modules of the rows.
void placeCodewords(const QrLayout& layout, const std::uint8_t* codewords, ModuleLines& lines)
{
    const std::uint32_t* slot = layout.dataSlots().data();
    std::uint64_t* rows = lines.rows.data();
    const int count = layout.codewords();
    for (int i = 0; i < count; ++i) {
        const unsigned byte = codewords[i];
        for (int b = 7; b >= 0; --b, ++slot)
            rows[*slot >> 6] |= std::uint64_t(byte >> b & 1) << (*slot & 63);
    }
}

// Bit j of word i moves to bit i of word j.
void transpose64(std::array<std::uint64_t, 64>& a)
{
    std::uint64_t keep = 0x00000000FFFFFFFFull;
    for (int j = 32; j != 0; j >>= 1, keep ^= keep << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const std::uint64_t t = ((a[std::size_t(k)] >> j) ^ a[std::size_t(k | j)]) & keep;
            a[std::size_t(k)] ^= t << j;
            a[std::size_t(k | j)] ^= t;
        }
    }
}

// Rebuilds the columns from the rows. The padded rows form a square of 64 * words lines (rows
// past the symbol light), cut into 64 x 64 tiles that are transposed one by one.
void columnsFromRows(ModuleLines& lines)
{
    const int words = lines.words;
    const int size = lines.size;
    for (int ty = 0; ty < words; ++ty) {
        for (int tx = 0; tx < words; ++tx) {
            std::array<std::uint64_t, 64> tile{};
            for (int k = 0; k < 64; ++k) {
                const int y = ty * 64 + k - kLinePadding;
                if (y >= 0 && y < size)
                    tile[std::size_t(k)] = lines.row(y)[tx];
            }
            transpose64(tile);
            for (int k = 0; k < 64; ++k) {
                const int x = tx * 64 + k - kLinePadding;
                if (x >= 0 && x < size)
                    lines.column(x)[ty] = tile[std::size_t(k)];
            }
        }
    }
}

QrSymbol finish(const QrLayout& layout, const ModuleLines& unmasked, EcLevel level, int mask)
{
    QrSymbol symbol(layout.version());
    const int size = layout.size();
    const int words = layout.words();
    for (int y = 0; y < size; ++y) {
        std::array<std::uint64_t, kMaxLineWords + 1> padded{};
        const std::uint64_t* row = unmasked.row(y);
        for (int j = 0; j < words; ++j)
            padded[std::size_t(j)] = row[j] ^ layout.maskRowWords(y, j)[mask];
        std::uint64_t* out = symbol.row(y);
        for (int j = 0; j < symbol.wordsPerRow(); ++j)
            out[j] = padded[std::size_t(j)] >> kLinePadding | padded[std::size_t(j + 1)] << (64 - kLinePadding);
        if (size % 64 != 0)
            out[symbol.wordsPerRow() - 1] &= (std::uint64_t(1) << (size % 64)) - 1;
    }
    layout.drawFormat(symbol, level, mask);
    return symbol;
}

// Why no symbol holds the text, with the limit of the one mode that would hold all of it: digits,
// the alphanumeric set, Shift_JIS kanji, or else bytes. Only the caller's refusal comes here.
std::string tooLongReason(std::string_view payload, Charset charset, EcLevel level)
{
    // Capacities of a version 40 symbol, by level.
    static constexpr int kDigits[] = {7089, 5596, 3993, 3057};
    static constexpr int kAlphanumerics[] = {4296, 3391, 2420, 1852};
    static constexpr int kKanji[] = {1817, 1435, 1024, 784};
    static constexpr int kBytes[] = {2953, 2331, 1663, 1273};
    constexpr std::string_view kAlphanumericSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    const auto all = [&](auto&& test) {
        for (const char c : payload) {
            if (!test(c))
                return false;
        }
        return true;
    };
    bool kanji = charset == Charset::ShiftJis && payload.size() % 2 == 0;
    for (std::size_t i = 0; kanji && i < payload.size(); i += 2) {
        const unsigned code = unsigned(static_cast<unsigned char>(payload[i])) << 8 | static_cast<unsigned char>(payload[i + 1]);
        kanji = (code >= 0x8140 && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEBBF);
    }
    std::string limit;
    const int l = int(level);
    if (all([](char c) { return c >= '0' && c <= '9'; }))
        limit = std::to_string(kDigits[l]) + " digits";
    else if (all([&](char c) { return kAlphanumericSet.find(c) != std::string_view::npos; }))
        limit = std::to_string(kAlphanumerics[l]) + " characters of 0-9, A-Z, space and $%*+-./:";
    else if (kanji)
        limit = std::to_string(kKanji[l]) + " kanji";
    else
        limit = std::to_string(kBytes[l]) + " bytes of 8-bit data";
    return "text too long for any QR symbol at level " + std::string(levelName(level)) + " (at most " + limit + ")";
}

QrSymbol encode(std::string_view payload, Charset charset, EcLevel level, int mask)
{
    std::array<std::uint8_t, kMaxCodewords> data;
    const int version = writeData(payload, charset, level, data.data());
    if (version == 0)
        throw QrError(QrError::Kind::DoesNotFit, tooLongReason(payload, charset, level));
    std::array<std::uint8_t, kMaxCodewords> codewords;
    addErrorCorrection(data.data(), version, level, codewords.data());

    const QrLayout& layout = QrLayout::of(version);
    ModuleLines lines;
    copyRows(layout.functionPatterns(), lines);
    placeCodewords(layout, codewords.data(), lines);
    columnsFromRows(lines);
    if (mask < 0)
        mask = chooseMask(layout, lines, level);
    return finish(layout, lines, level, mask);
}

}  // namespace

QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level)
{
    return encode(payload, charset, level, -1);
}

QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level, int mask)
{
    if (mask < 0 || mask > 7)
        throw QrError(QrError::Kind::BadInput, "encodeQr: the mask must be 0 to 7");
    return encode(payload, charset, level, mask);
}

}  // namespace chartd
