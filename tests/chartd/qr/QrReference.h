#pragma once

// QR symbols made by an independent encoder, Project Nayuki's QR Code generator (libqrcodegen),
// from the segments chartd plans, to hold chartd's own symbols against.

#include "chartd/qr/QrParameters.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chartd::test {

struct ReferenceSymbol {
    int size = 0;
    std::vector<std::uint8_t> dark;  // size * size, row after row, 1 dark

    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)] != 0; }
    int version() const { return (size - 17) / 4; }
};

// libqrcodegen's symbol for the payload: the segments of chartd's planner for the smallest version
// class that holds them (with the ECI designator 26 first for a UTF-8 payload with a byte above
// 0x7F), at exactly this level. mask 0 .. 7 forces that mask; -1 lets libqrcodegen choose.
// Nothing when version 40 cannot hold the payload.
std::optional<ReferenceSymbol> referenceSymbol(std::string_view payload, Charset charset, EcLevel level, int mask);

struct CorpusCase {
    std::string name;
    std::string payload;  // bytes in the charset
    Charset charset;
    EcLevel level;
    int version;  // of the reference's symbol
};

// For every version 1 to 40 at every level, a payload that fills that version as far as it goes,
// the kind of text turning with each case: digits, alphanumeric text, bytes of every value, kanji
// under Shift_JIS, UTF-8 text (with its ECI designator), and a mix that splits into numeric,
// alphanumeric and byte segments. Random content from fixed seeds.
std::vector<CorpusCase> versionCorpus();

// count short payloads of random bytes (0 to 300 of them, Latin-1 or UTF-8) at random levels,
// from a fixed seed.
std::vector<CorpusCase> randomCorpus(int count);

}  // namespace chartd::test
