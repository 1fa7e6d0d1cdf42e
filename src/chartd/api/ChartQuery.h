#pragma once

#include "chartd/api/ChartColours.h"
#include "chartd/qr/QrParameters.h"

#include <string>
#include <string_view>
#include <vector>

namespace chartd {

// Largest picture side in pixels.
inline constexpr int kMaxChartSide = 1000;
// Largest quiet zone in modules.
inline constexpr int kMaxMargin = 100;
// Largest margin in pixels around the quiet zone (chma).
inline constexpr int kMaxMarginPixels = 100;

// What a chart request asks for (chof): a picture in one of five formats, or the list of the
// request's problems instead of a picture.
enum class ChartFormat { Png, Gif, Svg, Jpeg, Eps, Validate };

// "png", "gif", "svg", "jpeg", "eps" or "validate".
std::string_view formatName(ChartFormat format);

// One QR chart request, validated.
struct ChartQuery {
    int width = 0;                 // pixels, 1 .. kMaxChartSide
    int height = 0;                // pixels, 1 .. kMaxChartSide
    EcLevel level = EcLevel::L;
    int margin = 4;                // quiet zone in modules, 0 .. kMaxMargin
    int marginPixels = 0;          // background around the quiet zone, pixels, 0 .. kMaxMarginPixels
    Charset charset = Charset::Utf8;
    std::string text;              // chl after percent-decoding: raw bytes, empty only when
                                   // ChartQueryOptions::acceptEmptyText allowed it
    ChartFormat format = ChartFormat::Png;
    ChartColours colours;          // readable ones (see unreadableColours)
};

// Rules the service itself does not relax, relaxed for other callers (the desktop program's tests
// draw what it asks for even when the text is empty).
struct ChartQueryOptions {
    // An empty chl is read as an empty text (drawn as a symbol that holds nothing) instead of
    // being refused. A missing chl is refused all the same.
    bool acceptEmptyText = false;
};

// A chart request as read, with everything wrong with its parameters.
struct ChartQueryCheck {
    // Parameters that the problems concern, so that later checks skip what they would need.
    enum Field : unsigned { kSize = 1, kLevelAndMargin = 2, kCharset = 4, kText = 8, kFormat = 16, kColours = 32, kEscape = 64 };

    ChartQuery query;                   // the parameters that were read well; defaults elsewhere
    std::vector<std::string> problems;  // one-line reasons in the order of the parameters below
    unsigned badFields = 0;             // Field bits

    bool ok(unsigned fields) const { return (badFields & fields) == 0; }
};

// Reads a chart request from application/x-www-form-urlencoded text (a URL's query, or a POST
// body). Parameters may come in any order; unknown ones are ignored; of a repeated one the first
// counts. Required: cht=qr, chs=WIDTHxHEIGHT, a non-empty chl (but see ChartQueryOptions).
// Keywords (qr, the x of a size, the level, character sets, formats) are read in any letter case.
// Optional: chld=LEVEL[|MARGIN] (default L|4; an empty level means L, an empty margin 4), chma
// (pixels of background around the quiet zone, 0 to 100, default 0), choe
// (UTF-8, Shift_JIS or ISO-8859-1; empty or missing means UTF-8), chof (png, gif, jpeg or jpg,
// svg, eps or validate; empty or missing means png), chf=bg,s,RRGGBB[AA] (the
// background, default opaque white) and chco=RRGGBB[AA] (the modules, default opaque black), the
// two colours readable together (unreadableColours), and, for gif, each colour either opaque
// or fully transparent.
// Lists a problem for each parameter that is missing, malformed or out of range, in the order
// cht, chs, chld, chma, choe, chl, chof, chf, chco, then the colours together. A malformed
// percent-escape anywhere in the text comes first (kEscape); the field that holds it is left out, as
// if it were not there, and the other fields are checked as usual.
ChartQueryCheck checkChartQuery(std::string_view formEncoded, ChartQueryOptions options = {});

// checkChartQuery, for a request that must be served as it is.
// Throws BadRequest with the first problem.
ChartQuery parseChartQuery(std::string_view formEncoded, ChartQueryOptions options = {});

}  // namespace chartd
