#pragma once

#include <cstdint>
#include <optional>

namespace chartd {

// The Shift_JIS code of a Unicode character, as Windows code page 932 writes it: one byte (ASCII,
// half-width katakana) or two (returned as lead * 256 + trail). Characters whose code page 932
// code does not read back as the same character are refused, so nothing is replaced silently;
// the only exception is the strict JIS X 0208 form of the same two-byte code (U+301C WAVE DASH
// and U+FF5E FULLWIDTH TILDE both give 0x8160). Thread-safe; the first call builds the table
// from the C library's converters (a few milliseconds).
std::optional<std::uint16_t> cp932Code(char32_t character);

}  // namespace chartd
