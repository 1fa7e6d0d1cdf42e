#pragma once

#include "chartd/read/GrayPicture.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace chartd {

// The texts of every QR code found in the picture, as ZXing gives them in UTF-8, in reading
// order; empty when there is none. Other kinds of barcode are not looked for. A text is:
//   - with an ECI designator, the symbol's bytes in the character sets it names;
//   - without one, its bytes as they are when they are valid UTF-8; otherwise byte segments read
//     as ISO-8859-1 (the QR standard's default) and kanji segments as Shift_JIS.
// A symbol whose bytes are not valid in the character set it names (a lone UTF-16 surrogate under
// ECI 25, say) may give bytes that are not well-formed UTF-8: readAnswer makes them so.
//
// The search, a ZXing pass at a time (each pass: ZXing::ReadBarcodes, QR codes only, trying
// harder, rotated and downscaled, on the whole picture or on a tile of it, without a copy):
//   1. the whole picture;
//   2. tiles at scale n = 2, 3, 4, ...: squares of side max(width, height) / n, cut to the
//      picture where it is narrower, laid out from the top-left corner to the bottom-right one in
//      as few evenly spaced places as keep neighbours at most half a tile apart, so that every
//      square of half a tile's side lies wholly in one tile. ZXing weighs only a few of the
//      candidate finder-pattern triples in a pass, and on a sheet of aligned codes the finders of
//      neighbours line up into false triples that crowd out the real ones: such a sheet reads
//      whole only in tiles that hold a few codes each.
//      Scale n is searched when the shorter side of its tiles is at least 21 pixels (the
//      smallest symbol at a pixel a module) and at least the longer side of the smallest code
//      found so far (its bounding box), so that a picture one code fills takes no tile at all;
//      and, beyond scale 4, only when the scale before it found a new code. Scales 2 to 4 go on
//      after one that found nothing, since a finer one may still find codes: a sheet of 8 x 12
//      small codes shows one of them whole and in halves, and the rest in thirds. The search
//      ends at the first scale that is not searched.
//   A code counts once: one whose centre lies inside a code already found is that code again.
//   3. When steps 1 and 2 found nothing, the pixels are inverted in place (a light code on a dark
//      ground) and steps 1 and 2 run again on them; a picture holding codes of both kinds gives
//      the dark-on-light ones only.
// A picture without any code thus takes two rounds of the whole picture and scales 2 to 4, some
// 18 times the work of one pass over the whole picture.
// Time: the first pass always runs; no later pass starts at or after stopBy, and the codes found
// by then are returned. A pass already running is not interrupted (large pictures take up to a
// few tenths of a second a pass).
// Reading order: rows top to bottom, each left to right (by the left edges of the codes'
// bounding boxes). Taken by the tops of their bounding boxes, each code joins the current row when
// its top lies within half the smaller height of its own and the row's first code's below that
// first code's top, and otherwise starts the next row. So a code a few pixels higher than its
// neighbours, or turned a little, still reads in its row's place.
// Throws std::invalid_argument when picture.pixels holds fewer than width * height bytes.
std::vector<std::string> readQrTexts(GrayPicture picture,
                                     std::chrono::steady_clock::time_point stopBy = std::chrono::steady_clock::time_point::max());

// decodePicture followed by readQrTexts without a time limit. Throws UploadRefused as
// decodePicture does.
std::vector<std::string> readQrCodes(std::string_view file, std::size_t maxPixels = kMaxReadPixels);

}  // namespace chartd
