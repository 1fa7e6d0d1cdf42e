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
// No text gives one symbol with data null and error kNoCodeFound. XML holds the same as
// <barcodes><barcode type="qrcode"><symbol seq="0" error=""><data>hello</data>...
// The answer is always well-formed UTF-8, whatever bytes the texts hold: each maximal ill-formed
// part of a text (see textutil::readUtf8: an invalid byte, a truncated or overlong sequence, a
// surrogate's 3-byte form, which is three such parts) and each noncharacter (U+FDD0..U+FDEF,
// U+FFFE, U+FFFF and the last two code points of every other plane, U+10FFFF included) is
// written as one U+FFFD, in both formats; every other character is written as it is. JSON then
// escapes '"', '\' and control characters below U+0020; XML escapes & < > and '"', writes tab,
// line feed and carriage return as character references and a control character XML 1.0 cannot
// hold (the rest below U+0020) as U+FFFD, so that the XML is always well-formed.
std::string readAnswer(const std::vector<std::string>& texts, ReadAnswerFormat format);

}  // namespace chartd
