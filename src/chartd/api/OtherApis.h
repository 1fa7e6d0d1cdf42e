#pragma once

#include "chartd/api/ChartRefusal.h"
#include "chartd/api/RenderedChart.h"

#include <functional>
#include <string>
#include <string_view>

namespace chartd {

// A request of another public QR code API, said as the chart request chartd draws from.
struct TranslatedRequest {
    std::string chartParameters;  // application/x-www-form-urlencoded parameters of /chart
    bool base64DataUrl = false;   // answer the PNG as a "data:image/png;base64," URL in plain text
    // A refusal of the chart request in the words of the caller's API: one line that names the
    // caller's parameters, with their values as the caller wrote them (or their defaults where it
    // left them out), and never a parameter of /chart. Set by the translations below.
    std::function<std::string(const RefusalFacts&)> reasonFor;
};

// goQR.me's create-qr-code (GET or POST /v1/create-qr-code/), its parameters read from
// application/x-www-form-urlencoded text as checkChartQuery reads ours (first of a repeated one
// counts, unknown ones ignored):
//   data            the text, required and not empty
//   size            WIDTHxHEIGHT (or one number for a square), each 10 to 1000 pixels, default 200x200
//   charset-source  UTF-8 or ISO-8859-1, how the bytes of data are read, default UTF-8
//   charset-target  UTF-8 or ISO-8859-1, how the symbol holds the text, default UTF-8
//   ecc             L, M, Q or H, default L
//   color, bgcolor  RRGGBB or RGB (hexadecimal) or r-g-b (decimal, 0 to 255 each), defaults 0-0-0
//                   and 255-255-255
//   margin          pixels of background around the quiet zone, 0 to 50, default 1; not drawn in
//                   svg and eps, which the service sizes in logical units
//   qzone           the quiet zone in modules, 0 to 100, default 0
//   format          png, gif, jpeg, jpg, svg or eps, default png
// Keywords are read in any letter case. Throws BadRequest with a one-line reason naming the
// parameter for a value that is missing, malformed or out of range, and for colours a reader could
// not tell apart (unreadableColours), said as reasonFor says it. The chart's refusals, in goQR.me's
// words:
//   the QR symbol does not fit in size=20: with qzone=4 and margin=1 it needs 31x31 pixels at 1
//     pixel per module (without "and margin=..." for svg and eps)
//   data too long for any QR symbol at ecc=H (at most 1273 bytes of 8-bit data)
//   character U+20AC (€) cannot be written in charset-target=ISO-8859-1, and where the bytes of
//     data were not UTF-8 a note that they were read as Windows-1252, naming charset-source
//   color=fff on bgcolor=255-255-255: the modules must be darker than the background for readers
//     to scan them (or "... has a contrast ratio of 2.99:1, below the 3:1 readers need")
TranslatedRequest translateGoqrRequest(std::string_view formEncoded);

// QuickChart's /qr, read the same way:
//   text            the text, required and not empty, written as UTF-8
//   size            the picture's width and height, 1 to 1000 pixels, default 150
//   margin          the quiet zone in modules, 0 to 100, default 4
//   ecLevel         L, M, Q or H, default M
//   dark, light     RRGGBB, RGB or RRGGBBAA (hexadecimal, a leading # allowed), defaults 000000
//                   and ffffff
//   format          png, svg or base64 (the PNG as a data URL in plain text), default png
//   centerImageUrl  refused: chartd never fetches anything from another host
//   caption         refused when not empty: chartd draws the symbol only
//   centerImageSizeRatio, centerImageWidth, centerImageHeight, captionFontFamily,
//   captionFontSize, captionFontColor: shape only a centre image or a caption, so never anything
//                   chartd draws; ignored
// Throws BadRequest as translateGoqrRequest does, the reasons naming QuickChart's parameters. The
// chart's refusals, in QuickChart's words:
//   the QR symbol does not fit in size=20: with margin=4 it needs 29x29 pixels at 1 pixel per module
//   text too long for any QR symbol at ecLevel=M (at most 2331 bytes of 8-bit data)
//   dark=#ffffff on light=ffffff: the modules must be darker than the background for readers to
//     scan them (or "... has a contrast ratio of ...", or "dark=00000000 makes the modules
//     transparent: a reader sees no symbol")
TranslatedRequest translateQuickChartRequest(std::string_view formEncoded);

// Draws a translated request with drawChart, which takes the chart parameters as a ChartSource
// does: the chart, or the PNG as a data URL where the request asks for one. A ChartRefusal from
// drawChart is thrown again as a BadRequest in the caller's words (request.reasonFor); anything
// else passes through unchanged.
RenderedChart drawTranslatedRequest(const TranslatedRequest& request,
                                    const std::function<RenderedChart(std::string_view)>& drawChart);

// The PNG chart as QuickChart's format=base64 answers it: "data:image/png;base64," and the file in
// base64 (RFC 4648, padded, no line breaks), as UTF-8 plain text with its own entity tag.
RenderedChart asBase64DataUrl(const RenderedChart& png);

}  // namespace chartd
