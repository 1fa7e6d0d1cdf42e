#pragma once

#include "QrParameters.h"

#include <string>
#include <string_view>

namespace chartd {

// Largest picture side in pixels.
inline constexpr int kMaxChartSide = 1000;
// Largest quiet zone in modules.
inline constexpr int kMaxMargin = 100;

// One QR chart request, validated.
struct ChartQuery {
    int width = 0;                 // pixels, 1 .. kMaxChartSide
    int height = 0;                // pixels, 1 .. kMaxChartSide
    EcLevel level = EcLevel::L;
    int margin = 4;                // quiet zone in modules, 0 .. kMaxMargin
    Charset charset = Charset::Utf8;
    std::string text;              // chl after percent-decoding: raw bytes, empty only when
                                   // ChartQueryOptions::acceptEmptyText allowed it
};

// Rules the service itself does not relax, relaxed for other callers (the desktop program's tests
// draw what it asks for even when the text is empty).
struct ChartQueryOptions {
    // An empty chl is read as an empty text (drawn as a symbol that holds nothing) instead of
    // being refused. A missing chl is refused all the same.
    bool acceptEmptyText = false;
};

// Reads a chart request from application/x-www-form-urlencoded text (a URL's query, or a POST
// body). Parameters may come in any order; unknown ones are ignored; of a repeated one the first
// counts. Required: cht=qr, chs=WIDTHxHEIGHT, a non-empty chl (but see ChartQueryOptions).
// Optional: chld=LEVEL[|MARGIN] (default L|4; an empty level means L, an empty margin 4) and choe
// (UTF-8, Shift_JIS or ISO-8859-1, any letter case; empty or missing means UTF-8).
// Throws BadRequest naming the first parameter that is missing, malformed or out of range, or a
// malformed percent-escape anywhere in the text.
ChartQuery parseChartQuery(std::string_view formEncoded, ChartQueryOptions options = {});

}  // namespace chartd
