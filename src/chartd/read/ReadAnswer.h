#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chartd {

// The answer formats of read-qr-code (its outputformat parameter).
enum class ReadAnswerFormat { Json, Xml };

// "json" or "xml", in any letter case; empty means json. Throws UploadRefused for anything else.
ReadAnswerFormat readAnswerFormatOf(std::string_view name);

// The Content-Type of an answer in that format.
const char* readAnswerContentType(ReadAnswerFormat format);

// What no code found reports in a symbol's error field.
inline constexpr std::string_view kNoCodeFound = "could not find/read QR Code";

// The answer for one uploaded picture: an array with one entry for it, its type "qrcode" and its
// symbols, one per text with seq counting from 0, data the text and error null:
//   [{"type":"qrcode","symbol":[{"seq":0,"data":"hello","error":null}]}]
// No text gives one symbol with data null and error kNoCodeFound. texts must be UTF-8: JSON
// escapes '"', '\' and control characters and writes everything else as it is. XML holds the
// same as <barcodes><barcode type="qrcode"><symbol seq="0" error=""><data>hello</data>...; a
// control character that XML 1.0 cannot hold (below U+0020 other than tab, line feed and
// carriage return) is written as U+FFFD there.
std::string readAnswer(const std::vector<std::string>& texts, ReadAnswerFormat format);

}  // namespace chartd
