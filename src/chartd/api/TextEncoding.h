#pragma once

#include "chartd/qr/QrParameters.h"

#include <string>
#include <string_view>

namespace chartd {

// Reads the text of a request: as UTF-8 when the bytes are valid UTF-8 (shortest forms, no
// surrogates, nothing above U+10FFFF), otherwise as Windows-1252, where the five bytes that code
// page leaves undefined stand for the C1 control characters of the same value.
std::u32string decodeRequestText(std::string_view bytes);

// Writes characters in the given character set: UTF-8, Shift_JIS as code page 932 writes it (see
// cp932Code), or ISO-8859-1. Throws ChartRefusal (UnwritableCharacter) for the first character the
// set cannot hold.
std::string encodeText(std::u32string_view text, Charset charset);

// decodeRequestText followed by encodeText, without the detour when the request's UTF-8 goes out
// as UTF-8 unchanged. When the bytes were not UTF-8, encodeText's refusal says they were read as
// Windows-1252 (UnwritableCharacter::readAsWindows1252).
std::string payloadBytes(std::string_view requestText, Charset charset);

}  // namespace chartd
