#pragma once

#include <string_view>

namespace chartd {

// QR error-correction level: roughly 7, 15, 25 and 30 percent of the symbol may be lost.
enum class EcLevel { L, M, Q, H };

// Character set of the bytes put into the symbol (the chart's choe parameter).
enum class Charset { Utf8, ShiftJis, Latin1 };

// "L", "M", "Q" or "H".
std::string_view levelName(EcLevel level);

// The name the charset goes by in requests ("UTF-8", "Shift_JIS", "ISO-8859-1").
std::string_view charsetName(Charset charset);

}  // namespace chartd
