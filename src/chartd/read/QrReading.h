#pragma once

#include "chartd/read/GrayPicture.h"

#include <string>
#include <string_view>
#include <vector>

namespace chartd {

// The texts of every QR code ZXing finds in the picture, as UTF-8, in reading order (by the
// top-left corner of each code: top to bottom, then left to right); empty when there is none.
// Other kinds of barcode are not looked for. A text is:
//   - with an ECI designator, the symbol's bytes in the character sets it names;
//   - without one, its bytes as they are when they are valid UTF-8; otherwise byte segments read
//     as ISO-8859-1 (the QR standard's default) and kanji segments as Shift_JIS.
std::vector<std::string> readQrTexts(const GrayPicture& picture);

// decodePicture followed by readQrTexts. Throws UploadRefused as decodePicture does.
std::vector<std::string> readQrCodes(std::string_view file, std::size_t maxPixels = kMaxReadPixels);

}  // namespace chartd
