#pragma once

#include "chartd/qr/QrParameters.h"
#include "chartd/qr/QrSymbol.h"

#include <string_view>

namespace chartd {

// Encodes payload bytes, already written in the given character set, into the smallest QR symbol
// (version 1 to 40) that holds them at the given level, choosing numeric, alphanumeric, byte and,
// for Shift_JIS, kanji mode segments for the fewest bits. A UTF-8 payload with any byte above 0x7F
// starts with the ECI designator 26 (UTF-8) so that readers do not guess another character set.
// The payload may hold any bytes, NUL included; an empty one gives a version 1 symbol that holds
// nothing. The mask is the one with the lowest penalty score (see chooseMask).
// Throws QrError (Kind::DoesNotFit) when even version 40 cannot hold the payload at that level.
QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level);

// The same symbol with the given mask (0 .. 7) instead of the chosen one; QrError (Kind::BadInput)
// for any other mask.
QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level, int mask);

}  // namespace chartd
