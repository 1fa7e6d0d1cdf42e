#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text with leading and trailing spaces and control characters (code units up to 32) removed.
std::u16string Trim(std::u16string_view text);

// Converts a whole text to a signed 32-bit integer. Accepted: an optional "+" or "-", then
// either decimal digits or a hexadecimal number introduced by "$", "x" or "0x" (letters in
// either case). The text is not trimmed here. Hexadecimal values wrap to 32 bits as the
// platform's conversion does; a decimal value outside -2147483648..2147483647 is refused.
// Throws EConvertError "''<text>'' is not a valid integer value" (text as UTF-8) for an empty
// text, a sign or prefix alone, any other character, or a decimal value out of range.
std::int32_t StrToInt(std::u16string_view text);
