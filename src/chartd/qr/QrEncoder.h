#pragma once

#include "chartd/qr/QrParameters.h"
#include "chartd/qr/QrSymbol.h"

#include <string>
#include <string_view>

namespace chartd {

// Encodes payload bytes, already written in the given character set, into the smallest QR symbol
// (version 1 to 40) that holds them at the given level, choosing numeric, alphanumeric, byte and,
// for Shift_JIS, kanji mode segments for the fewest bits. A UTF-8 payload with any byte above 0x7F
// starts with the ECI designator 26 (UTF-8) so that readers do not guess another character set.
// The payload may hold any bytes, NUL included; an empty one gives a version 1 symbol that holds
// nothing. The mask is the one with the lowest penalty score (see chooseMask).
// Throws QrError (Kind::DoesNotFit) when even version 40 cannot hold the payload at that level,
// its reason "text too long for any QR symbol at level L (at most ...)" with largestSymbolHolds.
QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level);

// The same symbol with the given mask (0 .. 7) instead of the chosen one; QrError (Kind::BadInput)
// for any other mask.
QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level, int mask);

// What a version 40 symbol holds at the level, counted in the one mode that would hold all of the
// payload: "7089 digits", "4296 characters of 0-9, A-Z, space and $%*+-./:", "1817 kanji" (a
// Shift_JIS payload of kanji only) or else "2953 bytes of 8-bit data" (the figures here for L).
std::string largestSymbolHolds(std::string_view payload, Charset charset, EcLevel level);

}  // namespace chartd
