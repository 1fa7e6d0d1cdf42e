#pragma once

#include "QrParameters.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace chartd {

// A QR symbol without its quiet zone: size x size modules.
class QrSymbol {
public:
    QrSymbol(int version, int size, std::vector<std::uint8_t> modules);

    int version() const { return m_version; }  // 1 .. 40
    int size() const { return m_size; }        // modules per side, 17 + 4 * version
    // Row y (0 .. size - 1) as size bytes, 1 for a dark module and 0 for a light one.
    const std::uint8_t* row(int y) const { return m_modules.data() + std::size_t(y) * std::size_t(m_size); }

private:
    int m_version;
    int m_size;
    std::vector<std::uint8_t> m_modules;
};

// Encodes payload bytes, already written in the given character set, into the smallest QR symbol
// (version 1 to 40) that holds them at the given level, choosing numeric, alphanumeric, byte and,
// for Shift_JIS, kanji mode segments for the fewest bits. A UTF-8 payload with any byte above 0x7F
// starts with the ECI designator 26 (UTF-8) so that readers do not guess another character set.
// The payload may hold any bytes, NUL included; an empty one gives a version 1 symbol that holds
// nothing.
// Throws BadRequest when even version 40 cannot hold the payload at that level.
QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level);

}  // namespace chartd
