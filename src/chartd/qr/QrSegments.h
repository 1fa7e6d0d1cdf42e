#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace chartd {

enum class SegmentMode { Numeric, Alphanumeric, Byte, Kanji };

// A run of payload bytes that goes into the symbol in one mode.
struct Segment {
    SegmentMode mode;
    std::size_t begin;   // byte offset into the payload
    std::size_t length;  // bytes (a kanji counts two)
};

// Whether a two-byte Shift_JIS code (lead * 256 + trail) can go into a QR symbol's kanji mode:
// 0x8140 to 0x9FFC or 0xE040 to 0xEBBF, with a trail byte a Shift_JIS code may have.
bool isQrKanji(std::uint16_t code);

// QR symbol versions fall into three classes that differ in the width of each segment's
// character count: 1..9, 10..26 and 27..40.
inline constexpr int kVersionClasses = 3;
int lastVersionOfClass(int versionClass);

// Width in bits of a segment's character count field in this mode and version class.
int countBits(SegmentMode mode, int versionClass);

// Splits the payload into segments that take the fewest bits in a symbol of the given version
// class (0, 1 or 2): digits in numeric mode, runs of 0-9 A-Z space $%*+-./: in alphanumeric mode,
// and, when shiftJis is set, every two-byte Shift_JIS character that the QR kanji range holds in
// kanji mode, even where byte mode would be shorter, since readers need no guess for it;
// everything else in byte mode. Consecutive segments always differ in mode.
std::vector<Segment> planSegments(std::string_view payload, bool shiftJis, int versionClass);

}  // namespace chartd
